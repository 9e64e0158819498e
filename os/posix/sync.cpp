// The single-instance mutex on POSIX: an exclusive lock on a file named after
// the mutex in the user's lock folder. The lock ends with the process.
//
// The file is the mutex name with every byte outside [A-Za-z0-9._-] written
// as %XX, plus ".lock". A name longer than kReadableBytes in that form keeps
// its first kReadableBytes (never cutting an escape) followed by "-" and the
// 16 hex digits of the FNV-1a hash of the whole name: file names stay within
// the system's limit, and names that share a long beginning stay apart. Such
// a stem is longer than kReadableBytes, so it can't equal a short name's.
#include "os/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "formats/bytes.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

constexpr std::size_t kReadableBytes = 200;

// FNV-1a, 64 bits: the same on every run, build and machine, so every
// launcher of one main class finds the same file.
}  // namespace

namespace posix {

std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string file;
  std::size_t lastWhole = 0;  // length up to the last escape or character within the limit
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
    if (file.size() <= kReadableBytes) lastWhole = file.size();
  }
  if (file.size() > kReadableBytes) {
    file.resize(lastWhole);
    std::uint64_t hash = corvid::bytes::NameHash(name);
    char digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = kHex[hash & 15];
    file += '-';
    file += digits;
  }
  return file + ".lock";
}

}  // namespace posix

namespace {

bool LockPath(const std::string& name, std::string& path) {
  std::string directory;
  if (!posix::LockDirectory(directory)) {
    path = directory;
    return false;
  }
  path = directory + "/" + posix::LockFileName(name);
  return true;
}

}  // namespace

bool NamedMutexExists(const std::string& name) {
  std::string path;
  if (!LockPath(name, path)) return false;
  const posix::Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return false;
  return flock(file.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool CreateNamedMutex(const std::string& name, std::string& place) {
  if (!LockPath(name, place)) return false;
  posix::Fd file(open(place.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!file) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    SetLastError(errno == EWOULDBLOCK ? kErrorAlreadyExists : posix::FromErrno(errno));
    return false;
  }
  file.Release();  // the descriptor stays open, and locked, until the process ends
  return true;
}

}  // namespace os
