#include "os/posix/posix_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace os::posix {

std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

ErrorCode FromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return kErrorSharingViolation;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return 206;
    case ENOSPC: return 112;
    case ENOEXEC: return kErrorBadExeFormat;
    case ENOSYS: return kErrorCallNotImplemented;
    case ELOOP: return 1921;
    case EPIPE: return 109;
    default: return 0x20000000u | static_cast<ErrorCode>(error);
  }
}

void SetLastErrorFromErrno() { SetLastError(FromErrno(errno)); }

int OpenRegularFile(const std::string& path) {
  const int fd = open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno();
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  // Reads of the file itself wait as usual.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool EnsurePrivateDirectory(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  return true;
}

bool RuntimeDirectory(std::string& directory) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg == '/') {
    directory = std::string(xdg) + "/corvid";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    directory = base + "/corvid-" + std::to_string(geteuid());
  }
  return EnsurePrivateDirectory(directory);
}

namespace {

std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value != nullptr && *value == '/' ? value : "";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool LockDirectory(std::string& directory) {
  const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  if (IsDirectory(runtime)) {
    directory = runtime + "/corvid";
    return EnsurePrivateDirectory(directory);
  }
  std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
  if (cache.empty()) {
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) {
      const passwd* user = getpwuid(geteuid());
      if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') home = user->pw_dir;
    }
    if (home.empty()) {
      directory = "~/.cache/corvid";
      SetLastError(kErrorPathNotFound);
      return false;
    }
    cache = (home == "/" ? "" : home) + "/.cache";
  }
  // The cache folder itself may be missing on a fresh account; made as the
  // base directory rules ask (0700). What is there already is the user's.
  if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno();
    directory = cache;
    return false;
  }
  directory = cache + "/corvid";
  return EnsurePrivateDirectory(directory);
}

}  // namespace os::posix
