#include <string>

#include "archives/archives.h"
#include "archives/packaged_table.h"
#include "jvm/text.h"
#include "launcher/config.h"
#include "launcher/report.h"
#include "os/error.h"
#include "os/files.h"
#include "os/process.h"
#include "os/resources.h"

namespace corvid {

namespace {

constexpr os::ErrorCode kErrorDiskFull = 112;
constexpr os::ErrorCode kErrorFilenameTooLong = 206;
constexpr os::ErrorCode kErrorInvalidData = 13;
constexpr os::ErrorCode kErrorInvalidName = 123;

enum class EntryOutcome { Done, Stop };

bool IsUnchanged(const os::File& existing, const PackagedEntry& entry) {
  std::uint64_t size = 0;
  if (!os::ReadFileSize(existing, size)) {
    ReportInternalError(rc::kExtractedFileSize);
    return false;
  }
  if (size != entry.size) return false;
  std::uint64_t fileTime = 0;
  return os::ReadLastWriteTime(existing, fileTime) && fileTime == entry.fileTime;
}

void ReportWriteError(const std::string& path) {
  ReportInternalError(gConfig.MsgWriteError, path.c_str());
}

// Writes one entry unless an unchanged copy is there or the file is in use.
EntryOutcome ExtractEntry(const PackagedEntry& entry, const std::string& path) {
  {
    const os::File existing = os::OpenExistingForReading(path);
    if (existing.IsOpen() && IsUnchanged(existing, entry)) return EntryOutcome::Done;
  }

  const os::File file = os::CreateReplacingFile(path);
  if (!file.IsOpen()) {
    // The reason of the failed creation, not of the existence test, is reported.
    const os::ErrorCode createError = os::LastError();
    if (os::PathExists(path)) return EntryOutcome::Done;  // in use: left as it is
    os::SetLastError(createError);
    ReportWriteError(path);
    return EntryOutcome::Stop;
  }
  std::uint32_t written = 0;
  if (!os::WriteToFile(file, entry.data, entry.size, written)) {
    ReportWriteError(path);
    return EntryOutcome::Stop;
  }
  if (written != entry.size) {
    os::SetLastError(kErrorDiskFull);
    ReportWriteError(path);
    return EntryOutcome::Stop;
  }
  if (!os::SetLastWriteTime(file, entry.fileTime)) {
    ReportWriteError(path);
    return EntryOutcome::Stop;
  }
  return EntryOutcome::Done;
}

void ReportDamagedEntry(const PackagedTable& table) {
  const std::string where = std::to_string(table.damagedIndex) + ": " + table.problem;
  os::SetLastError(kErrorInvalidData);
  ReportInternalError(rc::kDamagedPackagedEntry, where.c_str());
}

}  // namespace

bool DetermineExtractDir(std::int32_t mode, const std::string& base,
                         const std::string& mainClassText, std::string& extractDir) {
  if (mode == 0) {
    extractDir = base;
    return true;
  }
  // The stored text names one folder; a damaged one ("..", a path) would
  // lead out of base or out of the user's own temporary folder.
  if (!IsPlainFileName(mainClassText)) {
    os::SetLastError(kErrorInvalidName);
    return false;
  }
  if (mode == 1) {
    extractDir = base + os::PathSeparator() + mainClassText;
    return true;
  }
  std::string temporary;
  if (!os::ReadTemporaryDirectory(temporary)) return false;
  extractDir = temporary + mainClassText;
  return true;
}

const char* ExtractDirFailure(const std::string& mainClassText) {
  return IsPlainFileName(mainClassText) ? "TEMP_PATH" : mainClassText.c_str();
}

std::string AppendExtractedFiles(const std::string& classPath, const std::string& list) {
  std::string result = classPath;
  if (!result.empty() && result.back() != ';') result += ';';
  result += list;
  if (!result.empty() && result.back() == ';') result.pop_back();
  return result;
}

void ExtractPackagedFiles() {
  const auto resource = os::FindDataResource(kPackagedFileTableId);
  if (!resource || resource->size <= 1) return;
  const PackagedTable table = ParsePackagedTable(resource->data, resource->size);
  gConfig.ExtractedCount = table.count;
  if (table.status == TableStatus::Damaged && table.entries.empty()) {
    // Not even the first entry can be used: nothing to write or to list.
    ReportDamagedEntry(table);
    return;
  }
  if (table.count == 0) return;

  std::string extractDir;
  if (!DetermineExtractDir(gConfig.ExtractDirMode, ".", gConfig.MainClassText, extractDir)) {
    ReportInternalError(gConfig.MsgAccessError, ExtractDirFailure(gConfig.MainClassText));
    return;
  }
  if (gConfig.ExtractDirMode != 0) {
    os::MakeDirectory(extractDir);  // an existing one is fine
    ShareExtractDir(extractDir);    // before any file is written: a cleanup child must not take them away
  }

  TextBuffer list;
  for (const PackagedEntry& entry : table.entries) {
    const std::string path = extractDir + os::PathSeparator() + entry.name;
    if (path.size() > kMaxExtractedPathLength) {
      os::SetLastError(kErrorFilenameTooLong);
      ReportWriteError(path);
      return;
    }
    AppendText(list, path);
    AppendText(list, ";");
    if (ExtractEntry(entry, path) == EntryOutcome::Stop) return;
  }
  if (table.status == TableStatus::Damaged) {
    ReportDamagedEntry(table);
    return;
  }
  gConfig.AddedClassPathStart = gConfig.ClassPath.size();
  gConfig.ClassPath = AppendExtractedFiles(gConfig.ClassPath, list.str());
}

}  // namespace corvid
