#include "os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/posix/posix_util.h"
#include "os/process.h"

namespace os {

PathKind QueryPathKind(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(NativePathText(path).c_str(), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return PathKind::Missing;
  }
  return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

namespace {
// A directory text that lost its only "/" (the root "/" with its trailing
// separator removed) still names the root.
std::string DirectoryPath(const std::string& directory) {
  return directory.empty() ? std::string("/") : NativePathText(directory);
}
}  // namespace

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (stat(DirectoryPath(path).c_str(), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

namespace {

// Reads entries until one arrives; false with the last error set at the end
// (kErrorNoMoreFiles) or on a read error.
bool ReadEntry(DIR* dir, DirectoryEntry& entry) {
  errno = 0;
  const dirent* d = readdir(dir);
  if (d == nullptr) {
    if (errno != 0) {
      posix::SetLastErrorFromErrno();
    } else {
      SetLastError(kErrorNoMoreFiles);
    }
    return false;
  }
  entry.name = d->d_name;
  if (d->d_type == DT_DIR) {
    entry.isDirectory = true;
  } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
    // Windows lists a junction or a link to a directory as a directory.
    struct stat st {};
    entry.isDirectory = fstatat(dirfd(dir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  } else {
    entry.isDirectory = false;
  }
  return true;
}

}  // namespace

ListingHandle OpenDirectoryListing(const std::string& directory, DirectoryEntry& first) {
  DIR* dir = opendir(DirectoryPath(directory).c_str());
  if (dir == nullptr) {
    posix::SetLastErrorFromErrno();
    return nullptr;
  }
  if (!ReadEntry(dir, first)) {
    const ErrorCode code = LastError();
    closedir(dir);
    SetLastError(code);
    return nullptr;
  }
  return dir;
}

bool ReadNextDirectoryEntry(ListingHandle listing, DirectoryEntry& entry) {
  if (listing == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return ReadEntry(static_cast<DIR*>(listing), entry);
}

void CloseDirectoryListing(ListingHandle listing) {
  if (listing != nullptr) closedir(static_cast<DIR*>(listing));
}

char ClassPathSeparator() { return ':'; }

// Configuration texts may use "\" as a path separator; the file system
// wants "/".
std::string NativePathText(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

bool MakeAbsolutePath(const std::string& path, std::string& absolute) {
  std::string joined = NativePathText(path);
  if (joined.empty() || joined[0] != '/') {
    std::string current;
    if (!ReadCurrentDirectory(current)) return false;
    joined = current + "/" + joined;
  }
  // "." segments, doubled and trailing slashes go; ".." stays, since a
  // link may stand before it.
  std::string normal;
  std::size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && joined[i] == '/') ++i;
    const std::size_t end = joined.find('/', i);
    const std::string segment = joined.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!segment.empty() && segment != ".") normal += "/" + segment;
    i = end == std::string::npos ? joined.size() : end;
  }
  absolute = normal.empty() ? "/" : normal;
  return true;
}

}  // namespace os
