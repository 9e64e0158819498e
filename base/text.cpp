#include "base/text.h"

#include <cstring>
#include <string_view>

#include "formats/utf8.h"

namespace corvid {

namespace {

// The length in bytes of the character that ends text: a whole UTF-8
// sequence, else (text that is not UTF-8 there) its last byte.
std::size_t LastCharacterLength(std::string_view text) {
  for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
    const std::size_t at = text.size() - length;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    char32_t code = 0;
    std::size_t decoded = 0;
    return DecodeUtf8Character(text, at, code, decoded) && decoded == length ? length : 1;
  }
  return text.empty() ? 0 : 1;
}

std::string Unquote(const char* start, std::size_t length) {
  if (length > 0 && start[0] == '"') {
    // First and last character go, whatever the last one is; a lone quote
    // gives the empty text.
    const std::string_view rest(start + 1, length - 1);
    return std::string(rest.substr(0, rest.size() - LastCharacterLength(rest)));
  }
  return std::string(start, length);
}

}  // namespace

ArgList SplitArguments(const char* text) {
  ArgList list;
  if (text == nullptr || *text == '\0') return list;
  const char* p = text;
  while (*p == ' ') ++p;

  // p is captured by value and the state is local, so both passes see the same tokens and the
  // reserved count is exact.
  const auto walk = [p](auto&& emit) {
    bool insideQuotes = false;
    bool lastWasSpace = false;
    const char* tokenStart = p;
    const char* q = p;
    for (; *q != '\0'; ++q) {
      if (*q == ' ') {
        lastWasSpace = true;
        // Each unquoted space closes a token, so two spaces between a and b give "a", an empty
        // argument and "b".
        if (!insideQuotes) {
          emit(tokenStart, static_cast<std::size_t>(q - tokenStart));
          tokenStart = q + 1;
        }
      } else {
        lastWasSpace = false;
        if (*q == '"') insideQuotes = !insideQuotes;
      }
    }
    if (!lastWasSpace) emit(tokenStart, static_cast<std::size_t>(q - tokenStart));
  };

  std::size_t count = 0;
  walk([&count](const char*, std::size_t) { ++count; });
  list.args.reserve(count);
  walk([&list](const char* start, std::size_t length) {
    list.args.push_back(Unquote(start, length));
  });
  return list;
}

char* NextToken(char* text, const char* delimiters, char** cursor) {
  if (text == nullptr) {
    *cursor = nullptr;
    return nullptr;
  }
  // The previous token ran to the end of the text. The cursor goes back to null with the null
  // result, so a further call would start again at text.
  if (*cursor != nullptr && **cursor == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* p = *cursor != nullptr ? *cursor : text;
  while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
  if (*p != '\0') {
    *p = '\0';
    *cursor = p + 1;
  } else {
    *cursor = p;
  }
  return token;
}

}  // namespace corvid
