#include "os/posix/posix_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/directory.h"

namespace os::posix {

namespace {

// errno and Win32 numbers, read both ways: errno to Win32 takes the first
// row with the errno, Win32 to errno (for a code's text) the first row with
// the code. So EACCES stands for access denied, and EEXIST comes back as
// "already exists" while "file exists" still finds its text.
struct ErrnoPair {
  int error;
  ErrorCode code;
};
constexpr ErrnoPair kErrnoTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EWOULDBLOCK, kErrorSharingViolation},
    {EEXIST, kErrorAlreadyExists},
    {EEXIST, kErrorFileExists},
    {EINVAL, kErrorInvalidParameter},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {ENOSPC, kErrorDiskFull},
    {ENOEXEC, kErrorBadExeFormat},
    {ENOSYS, kErrorCallNotImplemented},
    {ELOOP, kErrorCantResolveFilename},
    {EPIPE, kErrorBrokenPipe},
};

// An errno without a Win32 twin travels as a customer code (bit 29) that
// keeps its number, so its text is still strerror's.
constexpr ErrorCode kCustomerCodeBit = 0x20000000u;

}  // namespace

ErrorCode FromErrno(int error) {
  if (error == 0) return kErrorSuccess;
  for (const ErrnoPair& pair : kErrnoTable) {
    if (pair.error == error) return pair.code;
  }
  return kCustomerCodeBit | static_cast<ErrorCode>(error);
}

int ToErrno(ErrorCode code) {
  for (const ErrnoPair& pair : kErrnoTable) {
    if (pair.code == code) return pair.error;
  }
  if ((code & kCustomerCodeBit) != 0) return static_cast<int>(code & 0xFFFFu);
  return 0;
}

void SetLastErrorFromErrno() { SetLastError(FromErrno(errno)); }

int OpenRegularFile(const std::string& path) {
  Fd file(open(NativePathText(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    SetLastErrorFromErrno();
    return -1;
  }
  struct stat st {};
  if (fstat(file.Get(), &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    file.Reset();
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  // Reads of the file itself wait as usual.
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags != -1) fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return file.Release();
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

namespace {

bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 0077) == 0;
}

bool NameLeadsToOpenedFifo(const PrivateFifo& fifo) {
  struct stat st {};
  return lstat(fifo.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
         st.st_dev == fifo.device && st.st_ino == fifo.inode;
}

}  // namespace

bool MakeOwnedPipe(Fd& readEnd, Fd& writeEnd, int flags) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, flags) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  readEnd.Reset(ends[0]);
  writeEnd.Reset(ends[1]);
  return true;
}

bool MakePrivateFifo(const std::string& path, PrivateFifo& fifo) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash == 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  fifo = PrivateFifo();
  fifo.path = path;
  fifo.folder = path.substr(0, slash);
  if (mkdir(fifo.folder.c_str(), 0700) != 0) {
    SetLastError(errno == EEXIST ? kErrorPipeBusy : FromErrno(errno));
    return false;
  }
  if (!IsPrivateFolder(fifo.folder)) {
    SetLastError(kErrorAccessDenied);
    rmdir(fifo.folder.c_str());
    return false;
  }
  if (mkfifo(path.c_str(), 0600) != 0) {
    SetLastError(errno == EEXIST ? kErrorPipeBusy : FromErrno(errno));
    rmdir(fifo.folder.c_str());
    return false;
  }
  // Without O_NONBLOCK the open would wait for the writer.
  fifo.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fifo.fd < 0) {
    SetLastErrorFromErrno();
  } else if (fstat(fifo.fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    SetLastError(kErrorAccessDenied);
  } else {
    fifo.device = st.st_dev;
    fifo.inode = st.st_ino;
    if (NameLeadsToOpenedFifo(fifo)) return true;
    SetLastError(kErrorAccessDenied);
  }
  if (fifo.fd >= 0) close(fifo.fd);
  fifo.fd = -1;
  RemovePrivateFifoNames(fifo);
  return false;
}

bool PrivateFifoIsIntact(const PrivateFifo& fifo) {
  return IsPrivateFolder(fifo.folder) && NameLeadsToOpenedFifo(fifo);
}

void RemovePrivateFifoNames(const PrivateFifo& fifo) {
  unlink(fifo.path.c_str());
  rmdir(fifo.folder.c_str());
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

bool UserCacheDirectory(std::string& directory) {
  std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
  if (cache.empty()) {
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) {
      const passwd* user = getpwuid(geteuid());
      if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') home = user->pw_dir;
    }
    if (home.empty()) {
      directory.clear();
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

bool LockDirectory(std::string& directory) {
  const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  if (IsDirectory(runtime)) {
    directory = runtime + "/corvid";
    return EnsurePrivateDirectory(directory);
  }
  if (UserCacheDirectory(directory)) return true;
  if (directory.empty()) directory = "~/.cache/corvid";
  return false;
}

}  // namespace os::posix
