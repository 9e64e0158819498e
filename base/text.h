// Text services shared by every folder: splitting option texts into
// argument lists, walking delimiter-separated lists in place, and a growable
// text buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.h"

namespace corvid {

// An argument list made by SplitArguments. The launcher keeps every list it
// hands to the Java side until the process ends.
struct ArgList {
  std::vector<std::string> args;
  std::int32_t count() const { return static_cast<std::int32_t>(args.size()); }
};

// Splits text at spaces (only 0x20), keeping quoted spaces inside a token;
// a token that begins with a double quote loses its first and last
// character. Null or empty text gives an empty list.
ArgList SplitArguments(const char* text);

// Walks a delimiter-separated list in place: returns the next non-empty
// token (the delimiter after it overwritten with NUL) or null at the end.
// cursor starts null and is passed back unchanged on each later call.
char* NextToken(char* text, const char* delimiters, char** cursor);

// A growable NUL-terminated text. Capacity grows by at least 1024 bytes and
// at least four times the appended piece.
struct TextBuffer {
  char* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t capacity = 0;

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  std::string str() const { return data ? std::string(data, length) : std::string(); }
};

// Appends piece; a null or empty piece changes nothing.
void AppendText(TextBuffer& buffer, const char* piece);
void AppendText(TextBuffer& buffer, const std::string& piece);

}  // namespace corvid
