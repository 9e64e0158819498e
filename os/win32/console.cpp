#include "os/console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "os/win32/text_limits.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// A console shows UTF-16, whatever its code page: the text goes there as
// such. A file or a pipe gets the UTF-8 bytes, which every reader of the
// launcher's output can decode and no code page can garble.
void Write(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    std::wstring_view rest(wide);
    // Pieces of a size every console takes, never splitting a pair.
    constexpr std::size_t kPiece = 8192;
    while (!rest.empty()) {
      const std::size_t piece = Utf16Cut(rest, kPiece);
      DWORD written = 0;
      if (!::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
        return;
      }
      rest.remove_prefix(written < piece ? written : piece);
    }
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteStandardOutput(const std::string& text) { Write(stdout, text); }
void WriteStandardError(const std::string& text) { Write(stderr, text); }

}  // namespace os
