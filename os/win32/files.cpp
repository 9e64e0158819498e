#include "os/files.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = ::_wfopen(FilePath(path).c_str(), L"r");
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
  return FromHandle(::CreateFileW(FilePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

File CreateNewFile(const std::string& path) {
  return FromHandle(::CreateFileW(FilePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  // Fails, and changes nothing, while another process holds the target open
  // without delete sharing (a VM's jar, the running executable).
  return ::MoveFileExW(FilePath(from).c_str(), FilePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool SameFileName(const std::string& a, const std::string& b) {
  const std::wstring wideA = Widen(a);
  const std::wstring wideB = Widen(b);
  return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wideA.data(), static_cast<int>(wideA.size()),
                          wideB.data(), static_cast<int>(wideB.size())) == CSTR_EQUAL;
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

bool ReadFileStamp(const File& file, std::string& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(AsHandle(file), &info) ||
      !::GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  const auto pair = [](DWORD high, DWORD low) { return std::to_string(static_cast<std::uint64_t>(high) << 32 | low); };
  stamp = std::to_string(info.dwVolumeSerialNumber) + ":" + pair(info.nFileIndexHigh, info.nFileIndexLow) + ":" +
          pair(info.nFileSizeHigh, info.nFileSizeLow) + ":" +
          pair(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + ":" +
          std::to_string(basic.ChangeTime.QuadPart);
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

bool ReadFromFile(const File& file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read) {
  DWORD done = 0;
  const BOOL ok = ::ReadFile(AsHandle(file), buffer, size, &done, nullptr);
  read = done;
  return ok != FALSE;
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(FilePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(FilePath(path).c_str()) != FALSE; }

bool RemoveEmptyDirectory(const std::string& path) {
  return ::RemoveDirectoryW(FilePath(path).c_str()) != FALSE;
}

bool MakeDirectory(const std::string& path) { return ::CreateDirectoryW(FilePath(path).c_str(), nullptr) != FALSE; }

bool ReadTemporaryDirectory(std::string& directory) {
  std::wstring wide;
  if (!ReadWideText([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); }, wide)) return false;
  directory = Narrow(wide);
  return true;
}

}  // namespace os
