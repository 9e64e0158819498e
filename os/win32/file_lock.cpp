#include "os/file_lock.h"

#include <windows.h>

#include "os/win32/kernel_handle.h"
#include "os/win32/long_path.h"

namespace os {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(const File& file) { return reinterpret_cast<HANDLE>(file.Get()); }

}  // namespace

File OpenLockFile(const std::string& path) {
  // Default security attributes: the handle is not inherited, so the
  // cleanup child (started with inherited handles) never holds the lock.
  const HANDLE handle = ::CreateFileW(FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  File file(reinterpret_cast<std::intptr_t>(handle));
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return File();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return File();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return File();
  }
  return file;
}

bool TryLockFile(const File& file, LockKind kind) {
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  OVERLAPPED at{};
  return ::LockFileEx(AsHandle(file), flags, 0, MAXDWORD, MAXDWORD, &at) != FALSE;
}

bool IsFileAtPath(const File& file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION open{};
  if (!::GetFileInformationByHandle(AsHandle(file), &open)) return false;
  // A file whose deletion is pending can't be opened again: it is gone.
  KernelHandle named(::CreateFileW(FilePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (named.Get() == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL read = ::GetFileInformationByHandle(named.Get(), &info);
  named.Reset();
  if (!read) return false;
  if (info.dwVolumeSerialNumber != open.dwVolumeSerialNumber || info.nFileIndexHigh != open.nFileIndexHigh ||
      info.nFileIndexLow != open.nFileIndexLow) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace os
