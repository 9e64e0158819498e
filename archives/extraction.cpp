#include <cstring>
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
#include "os/file_reading.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/resources.h"

namespace corvid {

namespace {

constexpr int kTemporaryAttempts = 64;

bool HasPackagedSizeAndTime(const os::File& existing, const PackagedEntry& entry) {
  std::uint64_t size = 0;
  if (!os::ReadFileSize(existing, size)) {
    ReportInternalError(rc::kExtractedFileSize);
    return false;
  }
  if (size != entry.size) return false;
  std::uint64_t fileTime = 0;
  return os::ReadLastWriteTime(existing, fileTime) && fileTime == entry.fileTime;
}

// Whether the open file holds exactly the entry's bytes (its size is known
// to match). Read in pieces: a packaged file may be large.
bool HoldsPackagedBytes(const os::File& existing, const PackagedEntry& entry) {
  constexpr std::uint32_t kPiece = 1 << 20;
  std::vector<std::uint8_t> buffer(entry.size < kPiece ? entry.size : kPiece);
  std::uint32_t done = 0;
  while (done < entry.size) {
    std::uint32_t read = 0;
    const std::uint32_t want = entry.size - done < kPiece ? entry.size - done : kPiece;
    if (!os::ReadFromFile(existing, buffer.data(), want, read) || read == 0) return false;
    if (std::memcmp(buffer.data(), entry.data + done, read) != 0) return false;
    done += read;
  }
  std::uint32_t more = 0;
  std::uint8_t extra = 0;
  return os::ReadFromFile(existing, &extra, 1, more) && more == 0;
}

// The file's volume and number at the front of its stamp.
std::string PlaceOf(const std::string& stamp) {
  const std::size_t first = stamp.find(':');
  const std::size_t second = first == std::string::npos ? first : stamp.find(':', first + 1);
  return second == std::string::npos ? std::string() : stamp.substr(0, second + 1);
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

// What the last extraction into a folder wrote: the stamp of the launcher
// whose bytes it wrote, then for each entry it wrote or found whole the
// entry's index and the stamp of that file. A file whose stamp is still the
// one recorded needs no reading at the next start.
constexpr const char* kRecordHeader = "corvid extracted files 1";

void Diagnose(const std::string& text) {
  if (os::ReadEnvironmentVariable("CORVID_DEBUG").has_value()) DeliverDiagnostic("corvid: " + text + "\n");
}

std::string RecordPathIn(const std::string& folder) {
  return os::JoinPath(folder, kExtractionRecordName);
}

// The stamps the folder's record vouches for, by entry; all empty when the
// record is missing, damaged or of another launcher.
std::vector<std::string> ReadExtractionRecord(const std::string& folder, const std::string& launcherStamp,
                                              std::size_t count) {
  std::vector<std::string> stamps(count);
  std::string text;
  if (launcherStamp.empty() || !os::ReadFileBytes(RecordPathIn(folder), 64 * 1024 + count * 160, text)) {
    return stamps;
  }
  const std::string head = std::string(kRecordHeader) + "\n" + launcherStamp + "\n";
  if (text.compare(0, head.size(), head) != 0) return stamps;
  std::size_t at = head.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut short is no line
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string::npos || space > 9) continue;
    const std::string number = line.substr(0, space);
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::size_t index = static_cast<std::size_t>(std::stoul(number));
    if (index < count) stamps[index] = line.substr(space + 1);
  }
  return stamps;
}

// Replaces the record in one rename, so a reader sees an old or a new one.
// A record that can't be written only makes the next start read the files.
void WriteExtractionRecord(const std::vector<PackagedEntry>& entries, const std::string& folder,
                           const std::string& launcherStamp, const std::vector<std::string>& stamps) {
  std::string text = std::string(kRecordHeader) + "\n" + launcherStamp + "\n";
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (!stamps[i].empty()) text += std::to_string(i) + " " + stamps[i] + "\n";
  }
  const std::string name = ".corvid-" + std::to_string(os::CurrentProcessId()) + "-record.tmp";
  if (IsPackagedName(entries, name)) return;
  const std::string temporaryPath = os::JoinPath(folder, name);
  os::File file = os::CreateNewFile(temporaryPath);
  if (!file) {
    Diagnose("the extraction record could not be written: " + temporaryPath);
    return;
  }
  std::uint32_t written = 0;
  const bool ok = os::WriteToFile(file, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size()), written) &&
                  written == text.size();
  file.Reset();
  if (!ok || !os::RenameReplacing(temporaryPath, RecordPathIn(folder))) {
    os::RemoveFile(temporaryPath);
    Diagnose("the extraction record could not be written: " + RecordPathIn(folder));
  }
}

}  // namespace

bool NamesOwnExecutable(const std::string& name) {
  const std::string own = OwnExecutableName();
  return !own.empty() && os::SameFileName(own, name);
}

bool ExtractPackagedFile(const std::vector<PackagedEntry>& entries, std::size_t index, const std::string& folder,
                         const std::string& vouched, std::string& stamp) {
  const PackagedEntry& entry = entries[index];
  const std::string path = os::JoinPath(folder, entry.name);
  stamp.clear();
  {
    const os::File existing = os::OpenExistingForReading(path);
    if (existing) {
      // The record vouches for a file this launcher wrote and no one has
      // changed since; any other is kept only when it holds the same bytes.
      std::string current;
      if (!vouched.empty() && os::ReadFileStamp(existing, current) && current == vouched) {
        stamp = current;
        return true;
      }
      if (HasPackagedSizeAndTime(existing, entry) && HoldsPackagedBytes(existing, entry)) {
        if (!os::ReadFileStamp(existing, stamp)) stamp.clear();
        return true;
      }
    }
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
  std::string writtenStamp;
  if (!os::ReadFileStamp(file, writtenStamp)) writtenStamp.clear();
  file.Reset();
  if (!os::RenameReplacing(temporaryPath, path)) {
    const os::ErrorCode renameError = os::LastError();
    os::RemoveFile(temporaryPath);
    if (os::PathExists(path)) return true;  // in use: left as it is
    os::SetLastError(renameError);
    ReportWriteError(path);
    return false;
  }
  // The rename may move the change time: the stamp is read again, and kept
  // only while the name still leads to the file written here.
  const os::File renamed = os::OpenExistingForReading(path);
  if (renamed && !writtenStamp.empty() && os::ReadFileStamp(renamed, stamp) &&
      PlaceOf(stamp) != PlaceOf(writtenStamp)) {
    stamp.clear();
  }
  if (!renamed) stamp.clear();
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
  // A packaged file of the record's name leaves the folder without one.
  std::string launcherStamp;
  if (IsPackagedName(table.entries, kExtractionRecordName) || !os::ReadOwnExecutableStamp(launcherStamp)) {
    launcherStamp.clear();
  }
  const std::vector<std::string> vouched = ReadExtractionRecord(extractDir, launcherStamp, table.entries.size());
  std::vector<std::string> stamps(table.entries.size());
  bool failed = false;
  std::vector<std::string> classPath;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const PackagedEntry& entry = table.entries[i];
    const std::string path = os::JoinPath(extractDir, entry.name);
    if (ExtractedPathLength(path) > kMaxExtractedPathLength) {
      os::SetLastError(os::kErrorFilenameTooLong);
      ReportWriteError(path);
      failed = true;
      break;
    }
    classPath.push_back(path);
    // Beside the executable a file of its own name would replace the
    // launcher; it is treated as the in-use file it is.
    if (!ownName.empty() && os::SameFileName(ownName, entry.name)) continue;
    if (!ExtractPackagedFile(table.entries, i, extractDir, vouched[i], stamps[i])) {
      failed = true;
      break;
    }
    result.Files.push_back(path);
  }
  if (!launcherStamp.empty() && stamps != vouched) {
    WriteExtractionRecord(table.entries, extractDir, launcherStamp, stamps);
  }
  if (failed) return result;
  if (table.status == TableStatus::Damaged) {
    ReportDamagedEntry(table);
    return result;
  }
  result.ClassPath = std::move(classPath);
  return result;
}

}  // namespace corvid
