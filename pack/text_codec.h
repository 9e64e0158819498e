// Text conversions of corvid-pack: configuration values and file names
// arrive as UTF-8, checked here; the Windows launchers hold the values as
// UTF-16 string resources, which they read with LoadStringW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid::pack {

// Decodes UTF-8 into UTF-16. False (with the byte offset of the fault) for
// malformed input: bad lead or continuation bytes, overlong forms,
// surrogates, values above U+10FFFF.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& utf16, std::size_t& badOffset);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when code page 1252 holds the character (what a launcher that reads
// its slots with LoadStringA gives back unchanged instead of '?').
bool IsInCodePage1252(char16_t c);

bool IsValidUtf8(std::string_view text);

// Empty for valid UTF-8; else what is wrong and where, for a message:
// "is not valid UTF-8: an overlong form at byte 3".
std::string DescribeUtf8Fault(std::string_view text);

// text with every byte that is not part of a printable UTF-8 character as
// \xNN, to show a value that is not UTF-8.
std::string EscapeBytes(std::string_view text);

// UTF-8 as code page 1252 bytes; false for malformed UTF-8, NUL or a
// character the code page lacks.
bool Utf8ToCodePage1252(std::string_view utf8, std::string& bytes);

// Code page 1252 bytes as UTF-8; the five bytes the code page leaves
// undefined stand for U+0081, U+008D, U+008F, U+0090 and U+009D, as on Windows.
std::string CodePage1252ToUtf8(std::string_view bytes);

}  // namespace corvid::pack
