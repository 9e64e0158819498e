// As on both real systems: the launcher's texts are UTF-8.
#include "os/text_encoding.h"

#include "formats/utf8.h"

namespace os {
std::u16string ConvertToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    if (corvid::DecodeUtf8Character(text, at, code, length)) {
      corvid::AppendUtf16(out, code);
      at += length;
    } else {
      out += u'\xFFFD';
      ++at;
    }
  }
  return out;
}
}  // namespace os
