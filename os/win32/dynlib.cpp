#include "os/dynlib.h"

#include <windows.h>

#include <vector>

#include "os/error.h"

namespace os {

Library LoadDynamicLibrary(const std::string& path, std::string& reason) {
  // The current directory must not supply a library the runtime needs.
  ::SetDllDirectoryA("");
  // LOAD_WITH_ALTERED_SEARCH_PATH searches the library's own folder for its
  // dependencies only when it is given an absolute path.
  std::string absolute = path;
  std::vector<char> buffer(MAX_PATH + 1, '\0');
  DWORD n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (n >= buffer.size()) {
    buffer.assign(n + 1, '\0');
    n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  }
  if (n > 0 && n < buffer.size()) absolute.assign(buffer.data(), n);
  HMODULE library = ::LoadLibraryExA(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    const DWORD code = ::GetLastError();
    reason = ErrorText(code, 4000);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    if (reason.empty()) reason = "system error " + std::to_string(code);
    ::SetLastError(code);
  }
  return library;
}

void* FindLibrarySymbol(Library library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeDynamicLibrary(Library library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}
}  // namespace os
