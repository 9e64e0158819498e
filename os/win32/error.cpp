#include "os/error.h"

#include <windows.h>

#include "os/win32/text_limits.h"
#include "os/win32/wide_text.h"

namespace os {

ErrorCode LastError() { return ::GetLastError(); }

void SetLastError(ErrorCode code) { ::SetLastError(code); }

std::string ErrorText(ErrorCode code, std::size_t maxBytes) {
  if (maxBytes == 0) return std::string();
  // The system sizes the text itself; it is cut afterwards, on a character
  // boundary of its UTF-8 form.
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return std::string();
  std::string narrow = Narrow(std::wstring_view(text, n));
  ::LocalFree(text);
  narrow.resize(Utf8Cut(narrow, maxBytes - 1));
  TrimLineBreaks(narrow);
  return narrow;
}

}  // namespace os
