#include "os/files.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <string>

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
fake::Disk& Disk() { return fake::GetDisk(); }
}  // namespace

bool FileExists(const std::string& path) { return !path.empty() && Disk().files.count(path) != 0; }

void CloseFile(std::intptr_t native) {
  const auto it = Disk().open.find(native);
  if (native != kNoFile && it != Disk().open.end()) {
    --(it->second.lockFile ? Disk().openLockFiles : Disk().openHandles);
    Disk().open.erase(it);
  }
}

File OpenExistingForReading(const std::string& path) {
  const auto it = Disk().files.find(path);
  if (it == Disk().files.end()) {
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
  if (Disk().files.count(path) != 0 || fake::FindFolder(path) != nullptr) {
    fake::Fail(kErrorFileExists);
    return File();
  }
  if (Disk().createFails.count(path) != 0) {
    fake::Fail(kErrorAccessDenied);
    return File();
  }
  if (fake::FindFolder(fake::ParentOf(path)) == nullptr) {
    fake::Fail(kErrorPathNotFound);
    return File();
  }
  fake::DiskFile& file = Disk().files[path];
  file.identity = Disk().nextIdentity++;
  ++file.creations;
  fake::NoteInListing(path);
  Disk().journal.push_back("create " + path);
  return fake::Open(path, true);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  const auto source = Disk().files.find(from);
  if (source == Disk().files.end()) return fake::Fail(kErrorFileNotFound);
  // As on Windows: neither file may be open in this process (no delete
  // sharing), nor the target held by another one.
  for (const auto& open : Disk().open) {
    if (open.second.path == from || open.second.path == to) return fake::Fail(kErrorSharingViolation);
  }
  // A reader without delete sharing holds either name in place.
  if (source->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  const auto target = Disk().files.find(to);
  if (target != Disk().files.end() && target->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  if (fake::FindFolder(to) != nullptr || Disk().renameFails.count(to) != 0) return fake::Fail(kErrorAccessDenied);
  fake::DiskFile moved = source->second;
  if (target != Disk().files.end()) {
    moved.creations += target->second.creations;
    Disk().freeBytes += target->second.data.size();
  }
  Disk().files.erase(source);
  Disk().files[to] = moved;
  fake::DropFromListing(from);
  fake::NoteInListing(to);
  Disk().journal.push_back("rename " + from + " " + to);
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
  if (Disk().sizeFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  size = Disk().files[open->path].data.size();
  return true;
}

bool ReadLastWriteTime(const File& file, std::uint64_t& fileTime) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr) return fake::Fail(kErrorInvalidHandle);
  if (Disk().timeReadFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  fileTime = Disk().files[open->path].lastWriteTime;
  return true;
}

bool ReadFileStamp(const File& file, std::string& stamp) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr) return fake::Fail(kErrorInvalidHandle);
  const fake::DiskFile& found = Disk().files[open->path];
  // The content stands in for the change time that any write moves.
  stamp = std::to_string(found.identity) + ":" + std::to_string(found.data.size()) + ":" +
          std::to_string(found.lastWriteTime) + ":" + std::to_string(std::hash<std::string>()(found.data));
  return true;
}

bool SetLastWriteTime(const File& file, std::uint64_t fileTime) {
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr || !open->forWriting) return fake::Fail(kErrorInvalidHandle);
  if (Disk().timeSetFails.count(open->path) != 0) return fake::Fail(kErrorAccessDenied);
  Disk().files[open->path].lastWriteTime = fileTime;
  Disk().journal.push_back("settime " + open->path);
  return true;
}

bool WriteToFile(const File& file, const std::uint8_t* data, std::uint32_t size,
                 std::uint32_t& written) {
  written = 0;
  const fake::OpenFile* open = fake::Lookup(file);
  if (open == nullptr || !open->forWriting) return fake::Fail(kErrorInvalidHandle);
  if (Disk().writeFails.count(open->path) != 0) return fake::Fail(kErrorDiskFull);
  std::uint32_t take = Disk().shortWrites.count(open->path) != 0 && size > 0 ? size - 1 : size;
  // The volume takes what it has room for; a write that gets nothing fails.
  if (take > Disk().freeBytes) take = static_cast<std::uint32_t>(Disk().freeBytes);
  Disk().files[open->path].data.append(reinterpret_cast<const char*>(data), take);
  Disk().freeBytes -= take;
  written = take;
  if (take == 0 && size > 0 && Disk().freeBytes == 0) return fake::Fail(kErrorDiskFull);
  return true;
}

bool ReadFromFile(const File& file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  const auto it = Disk().open.find(file.Get());
  if (it == Disk().open.end() || it->second.forWriting) return fake::Fail(kErrorInvalidHandle);
  if (Disk().readFails.count(it->second.path) != 0) return fake::Fail(kErrorAccessDenied);
  const std::string& data = Disk().files[it->second.path].data;
  const std::size_t offset = it->second.readOffset < data.size() ? it->second.readOffset : data.size();
  const std::size_t take = data.size() - offset < size ? data.size() - offset : size;
  std::memcpy(buffer, data.data() + offset, take);
  it->second.readOffset = offset + take;
  read = static_cast<std::uint32_t>(take);
  return true;
}

bool PathExists(const std::string& path) {
  if (Disk().files.count(path) != 0 || fake::FindFolder(path) != nullptr) return true;
  return fake::Fail(kErrorFileNotFound);
}

bool RemoveFile(const std::string& path) {
  const auto it = Disk().files.find(path);
  if (it == Disk().files.end()) return fake::Fail(kErrorFileNotFound);
  if (it->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  Disk().freeBytes += it->second.data.size();
  Disk().files.erase(it);
  fake::DropFromListing(path);
  Disk().journal.push_back("delete " + path);
  return true;
}

bool RemoveEmptyDirectory(const std::string& path) {
  fake::Disk& disk = fake::GetDisk();
  const std::string key = fake::FolderKey(path);
  if (disk.directories.count(key) == 0) return fake::Fail(kErrorFileNotFound);
  for (const auto& file : disk.files) {
    if (fake::ParentOf(file.first) == key) return fake::Fail(145);  // not empty
  }
  for (const auto& directory : disk.directories) {
    if (directory.first != key && fake::ParentOf(directory.first) == key) return fake::Fail(145);
  }
  disk.directories.erase(key);
  fake::DropFromListing(key);
  disk.journal.push_back("rmdir " + path);
  return true;
}

bool MakeDirectory(const std::string& path) {
  Disk().journal.push_back("mkdir " + path);
  // A file at the path is in the way as much as a folder.
  if (fake::FindFolder(path) != nullptr || Disk().files.count(path) != 0) {
    return fake::Fail(kErrorAlreadyExists);
  }
  if (fake::FindFolder(fake::ParentOf(path)) == nullptr) return fake::Fail(kErrorPathNotFound);
  const std::string key = fake::FolderKey(path);
  Disk().directories[key];
  fake::NoteInListing(key);
  return true;
}

bool ReadTemporaryDirectory(std::string& directory) {
  if (!Disk().temporaryDirectory) return fake::Fail(kErrorAccessDenied);
  directory = *Disk().temporaryDirectory;
  return true;
}

}  // namespace os
