// Text services shared by every folder: splitting option texts into
// argument lists and walking delimiter-separated lists in place.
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

}  // namespace corvid
