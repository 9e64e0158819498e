// The user's special folders (SHGetSpecialFolderPathW of SHELL32.DLL, looked
// up at run time; the XDG base directories on POSIX).
#pragma once

#include <string>

namespace os {

constexpr int kFolderAppData = 26;       // CSIDL_APPDATA
constexpr int kFolderLocalAppData = 28;  // CSIDL_LOCAL_APPDATA
constexpr int kFolderPersonal = 5;       // CSIDL_PERSONAL

// Loads the shell library and finds its folder lookup; false when either is
// missing. The library stays loaded.
bool LoadShellFolders();

// The folder csidl, which must exist (it is never created); false when the
// lookup fails.
bool ReadSpecialFolder(int csidl, std::string& path);

}  // namespace os
