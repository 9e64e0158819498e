#include "os/file_lock.h"

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace os {

namespace {

bool Fail(ErrorCode code) {
  fake::Get().lastError = code;
  return false;
}

}  // namespace

File OpenLockFile(const std::string& path) {
  fake::Disk& disk = fake::GetDisk();
  auto it = disk.files.find(path);
  if (it == disk.files.end()) {
    if (fake::FindFolder(fake::ParentOf(path)) == nullptr) {
      Fail(kErrorPathNotFound);
      return File();
    }
    if (disk.createFails.count(path) != 0) {
      Fail(kErrorAccessDenied);
      return File();
    }
    fake::DiskFile& file = disk.files[path];
    file.identity = disk.nextIdentity++;
    fake::NoteInListing(path);
    disk.journal.push_back("create " + path);
  }
  return fake::OpenOnDisk(path, true, true);
}

bool TryLockFile(const File& file, LockKind kind) {
  fake::Disk& disk = fake::GetDisk();
  fake::OpenFile* open = fake::FindOpenFile(file);
  if (open == nullptr) return Fail(kErrorInvalidHandle);
  if (disk.beforeLock) disk.beforeLock(open->path);
  // Locks live on the file, which may have left its path meanwhile; the
  // locks of other processes are those the test gave the file.
  const auto it = disk.files.find(open->path);
  const bool onDisk = it != disk.files.end() && it->second.identity == open->identity;
  const bool exclusive = onDisk && it->second.exclusiveLockOfOther;
  const bool shared = onDisk && it->second.sharedLocksOfOthers > 0;
  const bool conflict = exclusive || (kind == LockKind::Exclusive && shared) ||
                        fake::OtherHandleConflicts(*open, kind == LockKind::Exclusive);
  if (conflict) return Fail(33);  // ERROR_LOCK_VIOLATION
  open->lock = kind == LockKind::Shared ? 1 : 2;
  disk.journal.push_back(std::string(kind == LockKind::Shared ? "lock shared " : "lock exclusive ") + open->path);
  return true;
}

bool IsFileAtPath(const File& file, const std::string& path) {
  const fake::Disk& disk = fake::GetDisk();
  const fake::OpenFile* open = fake::FindOpenFile(file);
  if (open == nullptr) return Fail(kErrorInvalidHandle);
  const auto it = disk.files.find(path);
  if (it == disk.files.end() || open->path != path || it->second.identity != open->identity) {
    return Fail(kErrorFileNotFound);
  }
  return true;
}

}  // namespace os
