#include "os/files.h"

#include <cctype>
#include <map>

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace fake {

namespace {

// Never destroyed: files held open in statics of the code under test (the
// lock files an instance keeps until its process ends) close after every
// other static of the process is gone.
Disk& gDisk = *new Disk();
std::map<std::intptr_t, OpenFile>& gOpen = *new std::map<std::intptr_t, OpenFile>();
std::intptr_t gNextHandle = 100;

void ResetDisk() {
  gDisk = Disk();
  gOpen.clear();
}
const ResetHook gResetDisk(ResetDisk);

bool Fail(os::ErrorCode code) {
  Get().lastError = code;
  return false;
}

std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

const OpenFile* Lookup(const os::File& file) { return FindOpenFile(file); }

os::File Open(const std::string& path, bool forWriting) { return OpenOnDisk(path, forWriting, false); }

}  // namespace

Disk& GetDisk() { return gDisk; }

OpenFile* FindOpenFile(const os::File& file) {
  const auto it = gOpen.find(file.Native());
  return it == gOpen.end() ? nullptr : &it->second;
}

bool OtherHandleConflicts(const OpenFile& self, bool exclusive) {
  for (const auto& open : gOpen) {
    const OpenFile& other = open.second;
    if (&other == &self || other.lock == 0 || other.path != self.path || other.identity != self.identity) continue;
    if (exclusive || other.lock == 2) return true;
  }
  return false;
}

os::File OpenOnDisk(const std::string& path, bool forWriting, bool lockFile) {
  const std::intptr_t handle = gNextHandle++;
  const auto file = gDisk.files.find(path);
  gOpen[handle] = OpenFile{path, forWriting, file == gDisk.files.end() ? 0 : file->second.identity, 0, lockFile};
  ++(lockFile ? gDisk.openLockFiles : gDisk.openHandles);
  return os::File(handle);
}

}  // namespace fake

namespace os {

using fake::gDisk;

bool FileExists(const std::string& path) {
  return !path.empty() && fake::Get().files.count(path) != 0;
}

void File::Close() {
  const auto it = fake::gOpen.find(native_);
  if (native_ != kNoFile && it != fake::gOpen.end()) {
    --(it->second.lockFile ? fake::gDisk.openLockFiles : fake::gDisk.openHandles);
    fake::gOpen.erase(it);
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
  if (gDisk.files.count(path) != 0 || gDisk.directories.count(path) != 0) {
    fake::Fail(kErrorFileExists);
    return File();
  }
  if (gDisk.createFails.count(path) != 0) {
    fake::Fail(kErrorAccessDenied);
    return File();
  }
  if (gDisk.directories.count(fake::ParentOf(path)) == 0) {
    fake::Fail(kErrorPathNotFound);
    return File();
  }
  fake::DiskFile& file = gDisk.files[path];
  file.identity = gDisk.nextIdentity++;
  ++file.creations;
  gDisk.journal.push_back("create " + path);
  return fake::Open(path, true);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  const auto source = gDisk.files.find(from);
  if (source == gDisk.files.end()) return fake::Fail(kErrorFileNotFound);
  // As on Windows: neither file may be open in this process (no delete
  // sharing), nor the target held by another one.
  for (const auto& open : fake::gOpen) {
    if (open.second.path == from || open.second.path == to) return fake::Fail(kErrorSharingViolation);
  }
  const auto target = gDisk.files.find(to);
  if (target != gDisk.files.end() && target->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  if (gDisk.directories.count(to) != 0 || gDisk.renameFails.count(to) != 0) return fake::Fail(kErrorAccessDenied);
  fake::DiskFile moved = source->second;
  if (target != gDisk.files.end()) moved.creations += target->second.creations;
  gDisk.files.erase(source);
  gDisk.files[to] = moved;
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
  if (gDisk.files.count(path) != 0 || gDisk.directories.count(path) != 0) return true;
  return fake::Fail(kErrorFileNotFound);
}

bool RemoveFile(const std::string& path) {
  const auto it = gDisk.files.find(path);
  if (it == gDisk.files.end()) return fake::Fail(kErrorFileNotFound);
  if (it->second.heldOpen) return fake::Fail(kErrorSharingViolation);
  gDisk.files.erase(it);
  gDisk.journal.push_back("delete " + path);
  return true;
}

bool RemoveEmptyDirectory(const std::string& path) {
  if (gDisk.directories.count(path) == 0) return fake::Fail(kErrorFileNotFound);
  for (const auto& file : gDisk.files) {
    if (fake::ParentOf(file.first) == path) return fake::Fail(145);  // not empty
  }
  for (const auto& directory : gDisk.directories) {
    if (directory != path && fake::ParentOf(directory) == path) return fake::Fail(145);
  }
  gDisk.directories.erase(path);
  gDisk.journal.push_back("rmdir " + path);
  return true;
}

bool MakeDirectory(const std::string& path) {
  gDisk.journal.push_back("mkdir " + path);
  if (gDisk.directories.count(path) != 0) return fake::Fail(kErrorAlreadyExists);
  if (gDisk.directories.count(fake::ParentOf(path)) == 0) return fake::Fail(kErrorPathNotFound);
  gDisk.directories.insert(path);
  return true;
}

bool ReadTemporaryDirectory(std::string& directory) {
  if (!gDisk.temporaryDirectory) return fake::Fail(kErrorAccessDenied);
  directory = *gDisk.temporaryDirectory;
  return true;
}

}  // namespace os
