#include "os/files.h"

#include <cctype>
#include <map>

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace fake {

namespace {

bool Fail(os::ErrorCode code) {
  Get().lastError = code;
  return false;
}

const OpenFile* Lookup(const os::File& file) { return FindOpenFile(file); }

os::File Open(const std::string& path, bool forWriting) { return OpenOnDisk(path, forWriting, false); }

}  // namespace

}  // namespace fake

namespace os {

namespace {
fake::Disk& gDisk = fake::GetDisk();
}  // namespace

bool FileExists(const std::string& path) { return !path.empty() && gDisk.files.count(path) != 0; }

void File::Close() {
  const auto it = gDisk.open.find(native_);
  if (native_ != kNoFile && it != gDisk.open.end()) {
    --(it->second.lockFile ? gDisk.openLockFiles : gDisk.openHandles);
    gDisk.open.erase(it);
  }
  native_ = kNoFile;
}

File OpenExistingForReading(const std::string& path) {
  const auto it = gDisk.files.find(path);
  if (it == gDisk.files.end()) {
    fake::Fail(kErrorFileNotFound);
    return File();
  }
  if (it->second.heldOpen) {
    fake::Fail(kErrorSharingViolation);
    return File();
  }
  return fake::Open(path, false);
}

File CreateNewFile(const std::string& path) {
  if (gDisk.files.count(path) != 0 || fake::FindFolder(path) != nullptr) {
    fake::Fail(kErrorFileExists);
    return File();
  }
  if (gDisk.createFails.count(path) != 0) {
    fake::Fail(kErrorAccessDenied);
    return File();
  }
  if (fake::FindFolder(fake::ParentOf(path)) == nullptr) {
    fake::Fail(kErrorPathNotFound);
    return File();
  }
  fake::DiskFile& file = gDisk.files[path];
  file.identity = gDisk.nextIdentity++;
  ++file.creations;
  fake::NoteInListing(path);
  gDisk.journal.push_back("create " + path);
  return fake::Open(path, true);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  const auto source = gDisk.files.find(from);
  if (source == gDisk.files.end()) return fake::Fail(kErrorFileNotFound);
  // As on Windows: neither file may be open in this process (no delete
  // sharing), nor the target held by another one.
  for (const auto& open : gDisk.open) {
    if (open.second.path == from || open.second.path == to) return fake::Fail(kErrorSharingViolation);
  }
  const auto target = gDisk.files.find(to);
  if (target != gDisk.files.end() && target->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  if (fake::FindFolder(to) != nullptr || gDisk.renameFails.count(to) != 0) return fake::Fail(kErrorAccessDenied);
  fake::DiskFile moved = source->second;
  if (target != gDisk.files.end()) moved.creations += target->second.creations;
  gDisk.files.erase(source);
  gDisk.files[to] = moved;
  fake::DropFromListing(from);
  fake::NoteInListing(to);
  gDisk.journal.push_back("rename " + from + " " + to);
  return true;
}

bool SameFileName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool ReadFileSize(const File& file, std::uint64_t& size) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr) return fake::Fail(kErrorInvalidHandle);
  if (gDisk.sizeFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  size = gDisk.files[open->path].data.size();
  return true;
}

bool ReadLastWriteTime(const File& file, std::uint64_t& fileTime) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr) return fake::Fail(kErrorInvalidHandle);
  if (gDisk.timeReadFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  fileTime = gDisk.files[open->path].lastWriteTime;
  return true;
}

bool SetLastWriteTime(const File& file, std::uint64_t fileTime) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr || !open->forWriting) return fake::Fail(kErrorInvalidHandle);
  if (gDisk.timeSetFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  gDisk.files[open->path].lastWriteTime = fileTime;
  gDisk.journal.push_back("settime " + open->path);
  return true;
}

bool WriteToFile(const File& file, const std::uint8_t* data, std::uint32_t size,
                 std::uint32_t& written) {
  written = 0;
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr || !open->forWriting) return fake::Fail(kErrorInvalidHandle);
  if (gDisk.writeFails.count(open->path) != 0) return fake::Fail(112);
  const std::uint32_t take = gDisk.shortWrites.count(open->path) != 0 && size > 0 ? size - 1 : size;
  gDisk.files[open->path].data.append(reinterpret_cast<const char*>(data), take);
  written = take;
  return true;
}

bool PathExists(const std::string& path) {
  if (gDisk.files.count(path) != 0 || fake::FindFolder(path) != nullptr) return true;
  return fake::Fail(kErrorFileNotFound);
}

bool RemoveFile(const std::string& path) {
  const auto it = gDisk.files.find(path);
  if (it == gDisk.files.end()) return fake::Fail(kErrorFileNotFound);
  if (it->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  gDisk.files.erase(it);
  fake::DropFromListing(path);
  gDisk.journal.push_back("delete " + path);
  return true;
}

bool RemoveEmptyDirectory(const std::string& path) {
  if (gDisk.directories.count(path) == 0) return fake::Fail(kErrorFileNotFound);
  for (const auto& file : gDisk.files) {
    if (fake::ParentOf(file.first) == path) return fake::Fail(145);  // not empty
  }
  for (const auto& directory : gDisk.directories) {
    if (directory.first != path && fake::ParentOf(directory.first) == path) return fake::Fail(145);
  }
  gDisk.directories.erase(path);
  fake::DropFromListing(path);
  gDisk.journal.push_back("rmdir " + path);
  return true;
}

bool MakeDirectory(const std::string& path) {
  gDisk.journal.push_back("mkdir " + path);
  // A file at the path is in the way as much as a folder.
  if (fake::FindFolder(path) != nullptr || gDisk.files.count(path) != 0) return fake::Fail(kErrorAlreadyExists);
  if (fake::FindFolder(fake::ParentOf(path)) == nullptr) return fake::Fail(kErrorPathNotFound);
  const std::string key = fake::FolderKey(path);
  gDisk.directories[key];
  fake::NoteInListing(key);
  return true;
}

bool ReadTemporaryDirectory(std::string& directory) {
  if (!gDisk.temporaryDirectory) return fake::Fail(kErrorAccessDenied);
  directory = *gDisk.temporaryDirectory;
  return true;
}

}  // namespace os
