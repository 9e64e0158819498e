#include "os/cache_folder.h"

#include "os/files.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace os {

bool ReadUserCacheFolder(std::string& folder) {
  const auto& disk = fake::GetDisk();
  if (!disk.cacheFolder) {
    fake::Get().lastError = kErrorAccessDenied;
    return false;
  }
  folder = *disk.cacheFolder;
  return true;
}

bool ReadPathStamp(const std::string& path, PathStamp& stamp) {
  const auto& disk = fake::GetDisk();
  const auto file = disk.files.find(path);
  if (file != disk.files.end()) {
    stamp = PathStamp{file->second.data.size(), file->second.lastWriteTime, false};
    return true;
  }
  if (disk.directories.count(path) != 0) {
    stamp = PathStamp{0, 0, true};
    return true;
  }
  fake::Get().lastError = kErrorFileNotFound;
  return false;
}

bool IsProcessRunning(std::uint32_t processId) {
  return processId == fake::Get().processId || fake::GetDisk().runningProcesses.count(processId) != 0;
}

bool RemoveCacheFile(const std::string& path) { return RemoveFile(path); }

bool ReadFreeDiskSpace(const std::string&, std::uint64_t& bytes) {
  bytes = fake::GetDisk().freeBytes;
  return true;
}

}  // namespace os
