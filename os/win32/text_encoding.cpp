#include "os/text_encoding.h"

#include "formats/utf8.h"

namespace os {

// The launcher's texts are UTF-8 on Windows too: they reach Java without a
// code page in between.
std::u16string ConvertToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    if (corvid::DecodeUtf8Character(text, at, code, length)) {
      corvid::AppendUtf16(out, code);
      at += length;
    } else {
      // A byte that starts no character becomes U+FFFD, as on POSIX.
      out += u'\xFFFD';
      ++at;
    }
  }
  return out;
}

}  // namespace os
