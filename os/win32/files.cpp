#include "os/files.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace os {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

namespace {

HANDLE AsHandle(const File& file) { return reinterpret_cast<HANDLE>(file.Get()); }

File FromHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(handle));
}

FILETIME ToFileTime(std::uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

}  // namespace

void CloseFile(std::intptr_t native) { ::CloseHandle(reinterpret_cast<HANDLE>(native)); }

File OpenExistingForReading(const std::string& path) {
  // Readers may share it (a running VM reads its jars): only a writer keeps
  // the file from being looked at. Files are only ever written under another
  // name and renamed into place, so what is seen here is whole.
  return FromHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

File CreateNewFile(const std::string& path) {
  return FromHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  // Fails, and changes nothing, while another process holds the target open
  // without delete sharing (a VM's jar, the running executable).
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool SameFileName(const std::string& a, const std::string& b) {
  return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool ReadFileSize(const File& file, std::uint64_t& size) {
  DWORD high = 0;
  const DWORD low = ::GetFileSize(AsHandle(file), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return false;
  size = static_cast<std::uint64_t>(high) << 32 | low;
  return true;
}

bool ReadLastWriteTime(const File& file, std::uint64_t& fileTime) {
  FILETIME written;
  if (!::GetFileTime(AsHandle(file), nullptr, nullptr, &written)) return false;
  fileTime = static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
  return true;
}

bool SetLastWriteTime(const File& file, std::uint64_t fileTime) {
  const FILETIME written = ToFileTime(fileTime);
  return ::SetFileTime(AsHandle(file), nullptr, nullptr, &written) != FALSE;
}

bool WriteToFile(const File& file, const std::uint8_t* data, std::uint32_t size,
                 std::uint32_t& written) {
  DWORD done = 0;
  const BOOL ok = ::WriteFile(AsHandle(file), data, size, &done, nullptr);
  written = done;
  return ok != FALSE;
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

bool RemoveEmptyDirectory(const std::string& path) {
  return ::RemoveDirectoryA(path.c_str()) != FALSE;
}

bool MakeDirectory(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != FALSE; }

bool ReadTemporaryDirectory(std::string& directory) {
  // The directory is read into 261 bytes; a longer one can't be had.
  std::vector<char> buffer(MAX_PATH + 1, '\0');
  const DWORD n = ::GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0) return false;
  if (n >= buffer.size()) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  directory.assign(buffer.data(), n);
  return true;
}

}  // namespace os
