// Code page 1252, the ANSI code page the Windows launchers were written for:
// names stored for the ANSI calls (packaged-file tables of the first form)
// read back as UTF-8 through it.
#pragma once

#include <string>
#include <string_view>

#include "formats/utf8.h"

namespace corvid {

// The characters that code page 1252 puts at 0x80..0x9F (0 where the code
// page leaves the byte undefined); every other byte is its own code point.
constexpr char16_t kCodePage1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 1252 bytes as UTF-8; the five bytes the code page leaves
// undefined stand for U+0081, U+008D, U+008F, U+0090 and U+009D, as on Windows.
inline std::string CodePage1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    const unsigned char u = static_cast<unsigned char>(b);
    const bool high = u >= 0x80 && u < 0xA0 && kCodePage1252High[u - 0x80] != 0;
    AppendUtf8(out, high ? kCodePage1252High[u - 0x80] : u);
  }
  return out;
}

}  // namespace corvid
