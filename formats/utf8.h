// UTF-8, decoded one character at a time: shared by the launcher, which
// hands its texts to Java as UTF-16, and corvid-pack, which checks
// and converts configuration values. Pure data work, no OS calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvid {

// The character that starts at text[at]: its code point and its length in
// bytes. False for a sequence that is not UTF-8: a bad lead or continuation
// byte, too few bytes, an overlong form, a surrogate, a value past U+10FFFF.
inline bool DecodeUtf8Character(std::string_view text, std::size_t at, char32_t& code, std::size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    length = 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    minimum = 0x10000;
  } else {
    return false;
  }
  if (text.size() - at < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3F);
  }
  return code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// The longest prefix of at most limit bytes that doesn't end inside a UTF-8
// sequence (continuation bytes are stepped over backwards, at most the three
// a character has: text that is not UTF-8 is cut at limit).
inline std::size_t Utf8Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  for (std::size_t back = 0; back < 4 && back <= limit; ++back) {
    if ((static_cast<unsigned char>(text[limit - back]) & 0xC0) != 0x80) return limit - back;
  }
  return limit;
}

// Appends code as one to four bytes of UTF-8.
inline void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The number of UTF-16 units text takes (the length Windows measures names
// in); false for text that is not UTF-8.
inline bool CountUtf16Units(std::string_view text, std::size_t& units) {
  units = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!DecodeUtf8Character(text, at, code, length)) return false;
    units += code >= 0x10000 ? 2 : 1;
    at += length;
  }
  return true;
}

// Appends code as one UTF-16 unit or a surrogate pair.
inline void AppendUtf16(std::u16string& out, char32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

// text as UTF-16, the way the launcher hands its texts to Java on every
// system: a byte that starts no character becomes U+FFFD, and decoding goes
// on with the next one.
inline std::u16string DecodeUtf8Leniently(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    if (DecodeUtf8Character(text, at, code, length)) {
      AppendUtf16(out, code);
      at += length;
    } else {
      out += u'\xFFFD';
      ++at;
    }
  }
  return out;
}

}  // namespace corvid
