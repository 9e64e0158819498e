#include "os/shell.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace os {

namespace {
using FolderLookup = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
FolderLookup gFolderLookup = nullptr;
}  // namespace

bool LoadShellFolders() {
  if (gFolderLookup != nullptr) return true;
  // Kept loaded until the process ends.
  HMODULE shell = ::LoadLibraryW(L"SHELL32.DLL");
  if (shell == nullptr) return false;
  gFolderLookup = reinterpret_cast<FolderLookup>(
      reinterpret_cast<void*>(::GetProcAddress(shell, "SHGetSpecialFolderPathW")));
  return gFolderLookup != nullptr;
}

bool ReadSpecialFolder(int csidl, std::string& path) {
  if (gFolderLookup == nullptr) return false;
  // The call takes no size: its buffer is MAX_PATH characters by contract.
  wchar_t buffer[MAX_PATH + 1] = {};
  if (!gFolderLookup(nullptr, buffer, csidl, FALSE)) return false;
  buffer[MAX_PATH] = L'\0';
  path = Narrow(buffer);
  return true;
}

}  // namespace os
