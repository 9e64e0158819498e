#include "os/vm_option_text.h"

#include <windows.h>

#include <vector>

#include "os/win32/wide_text.h"

namespace os {

bool ToVmOptionText(const std::string& text, std::string& vmText) {
  // A system set to UTF-8 as its ANSI code page reads the texts as they are.
  if (GetACP() == CP_UTF8 || text.empty()) {
    vmText = text;
    return true;
  }
  const std::wstring wide = Widen(text);
  const int wideLength = static_cast<int>(wide.size());
  // No best fit: "Ł" as "L" would name another file, or another value.
  BOOL usedDefault = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, "?", &usedDefault);
  if (size <= 0) {
    vmText.assign(text.size(), '?');
    return false;
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  usedDefault = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &out[0], size, "?", &usedDefault);
  vmText = out;
  return usedDefault == FALSE;
}

bool ReadShortPathAlias(const std::string& path, std::string& alias) {
  const std::wstring wide = Widen(path);
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> buffer(size + 1);
  const DWORD length = GetShortPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return false;
  alias = Narrow(std::wstring_view(buffer.data(), length));
  return true;
}

}  // namespace os
