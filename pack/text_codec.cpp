#include "pack/text_codec.h"

#include "formats/utf8.h"

namespace corvid::pack {

namespace {

// The characters that code page 1252 puts at 0x80..0x9F (0 where the code
// page leaves the byte undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool Utf8ToUtf16(std::string_view utf8, std::u16string& utf16, std::size_t& badOffset) {
  utf16.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    std::size_t length = 0;
    if (!DecodeUtf8Character(utf8, i, c, length)) {
      badOffset = i;
      return false;
    }
    AppendUtf16(utf16, c);
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

bool IsInCodePage1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  for (char16_t high : kCp1252High) {
    if (high == c) return true;
  }
  return false;
}

bool Utf8ToCodePage1252(std::string_view utf8, std::string& bytes) {
  std::u16string utf16;
  std::size_t bad = 0;
  if (!Utf8ToUtf16(utf8, utf16, bad)) return false;
  bytes.clear();
  for (const char16_t c : utf16) {
    if (c == 0) return false;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes += static_cast<char>(c);
      continue;
    }
    std::size_t index = 0;
    while (index < 32 && kCp1252High[index] != c) ++index;
    if (index == 32) return false;
    bytes += static_cast<char>(0x80 + index);
  }
  return true;
}

std::string CodePage1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    const unsigned char u = static_cast<unsigned char>(b);
    if (u >= 0x80 && u < 0xA0) {
      AppendUtf8(out, kCp1252High[u - 0x80] != 0 ? kCp1252High[u - 0x80] : u);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::u16string ignored;
  std::size_t offset = 0;
  return Utf8ToUtf16(text, ignored, offset);
}

}  // namespace corvid::pack
