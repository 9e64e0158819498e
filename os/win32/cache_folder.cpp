#include "os/cache_folder.h"

#include <windows.h>

#include <vector>

#include "os/process.h"
#include "os/shell.h"
#include "os/win32/kernel_handle.h"
#include "os/win32/long_path.h"

namespace os {

namespace {

// A folder made when missing; a link (reparse point) or a file there is
// refused, as the cache would then live where someone else chose.
bool EnsureOwnFolder(const std::string& path) {
  const std::wstring wide = FilePath(path);
  if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

bool ReadUserCacheFolder(std::string& folder) {
  std::string base;
  if (const auto local = ReadEnvironmentVariable("LOCALAPPDATA")) base = *local;
  if (base.empty() && LoadShellFolders()) ReadSpecialFolder(kFolderLocalAppData, base);
  while (base.size() > 3 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  if (base.empty()) {
    folder.clear();
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(FilePath(base).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder = base;
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  folder = base + "\\Corvid";
  if (!EnsureOwnFolder(folder)) return false;
  folder += "\\cache";
  return EnsureOwnFolder(folder);
}

bool ReadPathStamp(const std::string& path, PathStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (!::GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.time = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
               data.ftLastWriteTime.dwLowDateTime;
  stamp.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool IsProcessRunning(std::uint32_t processId) {
  if (processId == 0) return false;
  const KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  return ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

bool RemoveCacheFile(const std::string& path) {
  const std::wstring wide = FilePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return ::DeleteFileW(wide.c_str()) != FALSE;
}

bool ReadFreeDiskSpace(const std::string& folder, std::uint64_t& bytes) {
  ULARGE_INTEGER available {};
  std::string path = folder;
  if (!path.empty() && path.back() != '\\') path += '\\';
  if (!::GetDiskFreeSpaceExW(FilePath(path).c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

}  // namespace os
