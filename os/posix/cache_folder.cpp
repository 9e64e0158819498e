#include "os/cache_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "os/directory.h"
#include "os/error.h"
#include "os/files.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

// FILETIME units from the Unix epoch.
constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;

}  // namespace

bool ReadUserCacheFolder(std::string& folder) { return posix::UserCacheDirectory(folder); }

bool ReadPathStamp(const std::string& path, PathStamp& stamp) {
  struct stat st {};
  if (stat(os::NativePathText(path).c_str(), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.time = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ULL +
               static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100 + kEpochDifference;
  stamp.isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool IsProcessRunning(std::uint32_t processId) {
  if (processId == 0) return false;
  return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool RemoveCacheFile(const std::string& path) { return RemoveFile(path); }

bool ReadFreeDiskSpace(const std::string& folder, std::uint64_t& bytes) {
  struct statvfs fs {};
  if (statvfs(os::NativePathText(folder).c_str(), &fs) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  bytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
  return true;
}

}  // namespace os
