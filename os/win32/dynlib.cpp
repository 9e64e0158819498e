#include "os/dynlib.h"

#include <windows.h>

#include <string>

#include "os/error.h"
#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

Library LoadDynamicLibrary(const std::string& path, std::string& reason) {
  // The current directory must not supply a library the runtime needs.
  ::SetDllDirectoryW(L"");
  // LOAD_WITH_ALTERED_SEARCH_PATH searches the library's own folder for its
  // dependencies only when it is given an absolute path. The extended form
  // is no help here: the loader resolves the dependencies by plain paths.
  std::wstring absolute = PlainPath(path);
  std::wstring full;
  if (ReadFullPath(absolute, full)) absolute = full;
  HMODULE library = ::LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    const DWORD code = ::GetLastError();
    reason = ErrorText(code, 4000);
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
