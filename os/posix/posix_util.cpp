#include "os/posix/posix_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/directory.h"

namespace os::posix {

std::string StampOf(const struct stat& st) {
  const auto time = [](const struct timespec& t) {
    return std::to_string(static_cast<long long>(t.tv_sec)) + "." + std::to_string(static_cast<long>(t.tv_nsec));
  };
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" +
         std::to_string(static_cast<long long>(st.st_size)) + ":" + time(st.st_mtim) + ":" + time(st.st_ctim);
}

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
    // A read-only file system is not a refused permission: its own reason.
    {EROFS, kErrorWriteProtect},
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

namespace {

std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value != nullptr && *value == '/' ? value : "";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder that is there and the effective user's, or one that is missing
// and may be made in its parent.
bool UsableFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  return errno == ENOENT && MayMakeFolderIn(ParentOf(folder));
}

// XDG_RUNTIME_DIR when it names a folder of the effective user's own.
std::string OwnRuntimeFolder() {
  const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime.empty() || stat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return std::string();
  }
  return runtime;
}

}  // namespace

bool MayMakeFolderIn(const std::string& parent) {
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() || (st.st_mode & S_ISVTX) != 0;
}

std::string TemporaryBase() {
  const std::string tmp = AbsoluteVariable("TMPDIR");
  return !tmp.empty() && MayMakeFolderIn(tmp) ? tmp : "/tmp";
}

bool RuntimeDirectory(std::string& directory) {
  const std::string runtime = OwnRuntimeFolder();
  if (!runtime.empty()) {
    directory = runtime + "/corvid";
  } else {
    const std::string base = TemporaryBase();
    directory = (base == "/" ? "" : base) + "/corvid-" + std::to_string(geteuid());
  }
  return EnsurePrivateDirectory(directory);
}

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool UserCacheDirectory(std::string& directory) {
  // XDG_CACHE_HOME, else $HOME/.cache, else the account's own home: the
  // first that is the effective user's (root under sudo -E keeps another
  // user's HOME, whose folders stay that user's).
  std::vector<std::string> candidates;
  const std::string configured = AbsoluteVariable("XDG_CACHE_HOME");
  if (!configured.empty()) candidates.push_back(configured);
  const auto cacheOf = [](const std::string& home) { return (home == "/" ? "" : home) + "/.cache"; };
  const std::string home = AbsoluteVariable("HOME");
  if (!home.empty() && MayMakeFolderIn(home)) candidates.push_back(cacheOf(home));
  const passwd* user = getpwuid(geteuid());
  if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    candidates.push_back(cacheOf(user->pw_dir));
  }
  std::string cache;
  for (const std::string& candidate : candidates) {
    if (UsableFolder(candidate)) {
      cache = candidate;
      break;
    }
  }
  if (cache.empty()) {
    directory = candidates.empty() ? std::string() : candidates.front();
    SetLastError(candidates.empty() ? kErrorPathNotFound : kErrorAccessDenied);
    return false;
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
  const std::string runtime = OwnRuntimeFolder();
  if (IsDirectory(runtime)) {
    directory = runtime + "/corvid";
    return EnsurePrivateDirectory(directory);
  }
  if (UserCacheDirectory(directory)) return true;
  if (directory.empty()) directory = "~/.cache/corvid";
  return false;
}

}  // namespace os::posix
