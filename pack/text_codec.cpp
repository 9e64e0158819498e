#include "pack/text_codec.h"

#include <cstdio>

#include "formats/code_page_1252.h"
#include "formats/utf8.h"

namespace corvid::pack {

namespace {

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, value);
  return text;
}

// Why the character at text[at] is not UTF-8 (DecodeUtf8Character refused it).
std::string Utf8FaultAt(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0x80 && lead < 0xC0) return "a continuation byte 0x" + Hex(lead, 2) + " without a lead byte";
  if (lead == 0xC0 || lead == 0xC1) return "an overlong form";
  if (lead >= 0xF5 && lead < 0xF8) return "a value above U+10FFFF";
  if (lead >= 0xF8) return "the byte 0x" + Hex(lead, 2) + ", which UTF-8 never uses";
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return "the text ends inside a character";
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return "a character cut short by the byte 0x" + Hex(next, 2);
    code = (code << 6) | (next & 0x3F);
  }
  if (code > 0x10FFFF) return "a value above U+10FFFF";
  if (code < 0xD800 || code > 0xDFFF) return "an overlong form";
  if (code <= 0xDBFF && text.size() - at >= 6 && static_cast<unsigned char>(text[at + 3]) == 0xED &&
      (static_cast<unsigned char>(text[at + 4]) & 0xF0) == 0xB0 &&
      (static_cast<unsigned char>(text[at + 5]) & 0xC0) == 0x80) {
    return "a surrogate pair written as two 3-byte forms";
  }
  return "an encoded surrogate U+" + Hex(code, 4);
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
  for (char16_t high : kCodePage1252High) {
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
    while (index < 32 && kCodePage1252High[index] != c) ++index;
    if (index == 32) return false;
    bytes += static_cast<char>(0x80 + index);
  }
  return true;
}

std::string CodePage1252ToUtf8(std::string_view bytes) { return corvid::CodePage1252ToUtf8(bytes); }

bool IsValidUtf8(std::string_view text) {
  std::u16string ignored;
  std::size_t offset = 0;
  return Utf8ToUtf16(text, ignored, offset);
}

std::string DescribeUtf8Fault(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!DecodeUtf8Character(text, at, code, length)) {
      return "is not valid UTF-8: " + Utf8FaultAt(text, at) + " at byte " + std::to_string(at);
    }
    at += length;
  }
  return std::string();
}

std::string EscapeBytes(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (DecodeUtf8Character(text, at, code, length) && code >= 0x20 && code != 0x7F) {
      out.append(text.substr(at, length));
    } else {
      out += "\\x" + Hex(static_cast<unsigned char>(text[at]), 2);
      length = 1;
    }
    at += length;
  }
  return out;
}

}  // namespace corvid::pack
