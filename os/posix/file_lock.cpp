#include "os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/directory.h"
#include "os/posix/posix_util.h"

namespace os {

File OpenLockFile(const std::string& path) {
  // O_NONBLOCK: a FIFO planted in its place must not hang the open.
  const int fd = open(NativePathText(path).c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    posix::SetLastErrorFromErrno();
    return File();
  }
  File file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    posix::SetLastErrorFromErrno();
    return File();
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return File();
  }
  return file;
}

bool TryLockFile(const File& file, LockKind kind) {
  const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  while ((result = flock(static_cast<int>(file.Get()), operation)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool IsFileAtPath(const File& file, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(static_cast<int>(file.Get()), &open) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  if (lstat(NativePathText(path).c_str(), &named) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  return true;
}

}  // namespace os
