#include <string>
#include <vector>

#include "archives/archives.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "formats/packaged_table.h"
#include "formats/utf8.h"
#include "os/error.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/resources.h"

namespace corvid {

namespace {

constexpr int kTemporaryAttempts = 64;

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

bool IsPackagedName(const std::vector<PackagedEntry>& entries, const std::string& name) {
  for (const PackagedEntry& entry : entries) {
    if (os::SameFileName(entry.name, name)) return true;
  }
  return false;
}

// A new file of this process alone beside the target. Several launchers may
// extract into one folder at once, so the name holds the process id; a name
// left by a crashed process (or by a namesake in another process-id space) is
// passed over, and so is one that a packaged file bears.
os::File CreateTemporaryFile(const std::vector<PackagedEntry>& entries, std::size_t index,
                             const std::string& folder, std::string& temporaryPath) {
  const std::string prefix = ".corvid-" + std::to_string(os::CurrentProcessId()) + "-";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // Each entry has names of its own: a failure can be traced to its file.
    const std::size_t sequence = index + static_cast<std::size_t>(attempt) * entries.size();
    const std::string name = prefix + std::to_string(sequence) + ".tmp";
    if (IsPackagedName(entries, name)) continue;
    temporaryPath = os::JoinPath(folder, name);
    os::File file = os::CreateNewFile(temporaryPath);
    if (file) return file;
    const os::ErrorCode error = os::LastError();
    if (error != os::kErrorFileExists && error != os::kErrorAlreadyExists) break;
  }
  return os::File();
}

// Removes the temporary file after a failure whose reason is kept for the report.
void Discard(os::File& file, const std::string& temporaryPath) {
  const os::ErrorCode error = os::LastError();
  file.Reset();
  os::RemoveFile(temporaryPath);
  os::SetLastError(error);
}

void ReportDamagedEntry(const PackagedTable& table) {
  const std::string where = std::to_string(table.damagedIndex) + ": " + table.problem;
  os::SetLastError(os::kErrorInvalidData);
  ReportInternalError(rc::kDamagedPackagedEntry, where.c_str());
}

// Windows measures a path in UTF-16 units; a path that is not UTF-8 (a
// first-form name of the Linux launcher) in bytes.
std::size_t ExtractedPathLength(const std::string& path) {
  std::size_t units = 0;
  return CountUtf16Units(path, units) ? units : path.size();
}

// The file name of the launcher's own executable; empty when it can't be had.
std::string OwnExecutableName() {
  std::string module;
  if (!os::GetModulePath(module)) return std::string();
  return os::FileNameOf(module);
}

}  // namespace

bool NamesOwnExecutable(const std::string& name) {
  const std::string own = OwnExecutableName();
  return !own.empty() && os::SameFileName(own, name);
}

bool ExtractPackagedFile(const std::vector<PackagedEntry>& entries, std::size_t index, const std::string& folder) {
  const PackagedEntry& entry = entries[index];
  const std::string path = os::JoinPath(folder, entry.name);
  {
    const os::File existing = os::OpenExistingForReading(path);
    if (existing && IsUnchanged(existing, entry)) return true;
  }

  // Written whole under another name and renamed into place: a launcher
  // starting meanwhile sees the old file or the new one, never a part, and
  // a VM that already runs from the old one keeps it.
  std::string temporaryPath;
  os::File file = CreateTemporaryFile(entries, index, folder, temporaryPath);
  if (!file) {
    // The reason of the failed creation, not of the existence test, is reported.
    const os::ErrorCode createError = os::LastError();
    if (os::PathExists(path)) return true;  // can't be replaced (a folder no one may write): left as it is
    os::SetLastError(createError);
    ReportWriteError(path);
    return false;
  }
  std::uint32_t written = 0;
  bool ok = os::WriteToFile(file, entry.data, entry.size, written);
  if (ok && written != entry.size) {
    os::SetLastError(os::kErrorDiskFull);
    ok = false;
  }
  ok = ok && os::SetLastWriteTime(file, entry.fileTime);
  if (!ok) {
    Discard(file, temporaryPath);
    ReportWriteError(path);
    return false;
  }
  file.Reset();
  if (!os::RenameReplacing(temporaryPath, path)) {
    const os::ErrorCode renameError = os::LastError();
    os::RemoveFile(temporaryPath);
    if (os::PathExists(path)) return true;  // in use: left as it is
    os::SetLastError(renameError);
    ReportWriteError(path);
    return false;
  }
  return true;
}

bool DetermineExtractDir(std::int32_t mode, const std::string& base,
                         const std::string& mainClassText, std::string& extractDir) {
  if (mode == 0) {
    extractDir = base;
    return true;
  }
  // The stored text names one folder; a damaged one ("..", a path) would
  // lead out of base or out of the user's own temporary folder.
  if (!IsPlainFileName(mainClassText)) {
    os::SetLastError(os::kErrorInvalidName);
    return false;
  }
  if (mode == 1) {
    extractDir = os::JoinPath(base, mainClassText);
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

bool CleanupDue(const ExtractionResult& extraction) {
  return extraction.TableCount > 0 && gConfig.RemoveExtractedFiles;
}

ExtractionResult ExtractPackagedFiles() {
  ExtractionResult result;
  const auto resource = os::FindDataResource(kPackagedFileTableId);
  if (!resource || resource->size <= 1) return result;
  const PackagedTable table = ParseOwnPackagedTable(resource->data, resource->size);
  result.TableCount = table.count;
  if (table.status == TableStatus::Damaged && table.entries.empty()) {
    // Not even the first entry can be used: nothing to write or to list.
    ReportDamagedEntry(table);
    return result;
  }
  if (table.count == 0) return result;

  std::string extractDir;
  if (!DetermineExtractDir(gConfig.ExtractDirMode, ".", gConfig.MainClassText, extractDir)) {
    ReportInternalError(gConfig.MsgAccessError, ExtractDirFailure(gConfig.MainClassText));
    return result;
  }
  if (gConfig.ExtractDirMode != 0) {
    os::MakeDirectory(extractDir);  // an existing one is fine
    ShareExtractDir(extractDir);    // before any file is written: a cleanup child must not take them away
  }

  const std::string ownName = gConfig.ExtractDirMode == 0 ? OwnExecutableName() : std::string();
  std::vector<std::string> classPath;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const PackagedEntry& entry = table.entries[i];
    const std::string path = os::JoinPath(extractDir, entry.name);
    if (ExtractedPathLength(path) > kMaxExtractedPathLength) {
      os::SetLastError(os::kErrorFilenameTooLong);
      ReportWriteError(path);
      return result;
    }
    classPath.push_back(path);
    // Beside the executable a file of its own name would replace the
    // launcher; it is treated as the in-use file it is.
    if (!ownName.empty() && os::SameFileName(ownName, entry.name)) continue;
    if (!ExtractPackagedFile(table.entries, i, extractDir)) return result;
    result.Files.push_back(path);
  }
  if (table.status == TableStatus::Damaged) {
    ReportDamagedEntry(table);
    return result;
  }
  result.ClassPath = std::move(classPath);
  return result;
}

}  // namespace corvid
