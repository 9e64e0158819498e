#include "os/resources.h"

#include <windows.h>

#include <cstring>

#include "os/files.h"
#include "os/process.h"
#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

// LoadString reads the mapped image of the own module, which is there
// whenever this code runs.
ResourceStatus CheckResources() { return ResourceStatus(); }

int LoadStringResource(std::uint32_t id, char* buffer, int bufferSize) {
  if (bufferSize <= 0) return 0;
  buffer[0] = '\0';
  // With no buffer the call hands out the stored UTF-16 string itself (not
  // NUL-terminated), so its length sets no limit of its own. Its UTF-8 form
  // is copied as far as it fits, byte for byte like LoadStringA, so that a
  // caller that sees a full buffer knows to ask again with a larger one.
  const wchar_t* stored = nullptr;
  const int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&stored), 0);
  if (length <= 0 || stored == nullptr) return 0;
  const std::string text = Narrow(std::wstring_view(stored, static_cast<std::size_t>(length)));
  const std::size_t room = static_cast<std::size_t>(bufferSize) - 1;
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool ReadOwnExecutableStamp(std::string& stamp) {
  std::string path;
  if (!GetModulePath(path)) return false;
  // Attributes only: the running image is open without write sharing.
  const HANDLE handle = ::CreateFileW(FilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const File file(reinterpret_cast<std::intptr_t>(handle));
  return ReadFileStamp(file, stamp);
}

namespace {

std::optional<DataResource> FindResourceData(std::uint32_t type, std::uint32_t id) {
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (found == nullptr) return std::nullopt;
  const DWORD size = ::SizeofResource(self, found);
  HGLOBAL loaded = ::LoadResource(self, found);
  if (loaded == nullptr) return std::nullopt;
  const void* data = ::LockResource(loaded);
  if (data == nullptr) return std::nullopt;
  return DataResource{static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

std::optional<DataResource> FindDataResource(std::uint32_t id) { return FindResourceData(10, id); }  // RT_RCDATA

std::optional<DataResource> FindVersionResource() { return FindResourceData(16, 1); }  // RT_VERSION

}  // namespace os
