// Pure rules of the Win32 backend's texts, kept free of windows.h so that
// the unit tests check them on any host: where a text may be cut without
// splitting a character, and the two spellings of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/utf8.h"

namespace os {

// The longest prefix of at most limit UTF-16 units that doesn't end between
// the two halves of a surrogate pair.
template <typename Unit>
std::size_t Utf16Cut(std::basic_string_view<Unit> text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  if (cut > 0) {
    const auto last = static_cast<std::uint32_t>(text[cut - 1]) & 0xFFFF;
    if (last >= 0xD800 && last <= 0xDBFF) --cut;
  }
  return cut;
}

using corvid::Utf8Cut;

// A full path in the extended form that the W file calls take beyond
// MAX_PATH characters: "C:\a" becomes "\\?\C:\a", "\\server\share\a"
// becomes "\\?\UNC\server\share\a". A path already in the extended or the
// device form, and a path that is not full (relative, or drive-relative
// like "C:a"), is returned as it is: the extended form turns off the name
// rules that would resolve it.
template <typename Char>
std::basic_string<Char> ExtendedPathForm(const std::basic_string<Char>& full) {
  const auto is = [&](std::size_t at, char c) { return at < full.size() && full[at] == static_cast<Char>(c); };
  const auto slash = [&](std::size_t at) { return is(at, '\\') || is(at, '/'); };
  if (slash(0) && slash(1)) {
    if ((is(2, '?') || is(2, '.')) && slash(3)) return full;
    std::basic_string<Char> out;
    for (const char c : {'\\', '\\', '?', '\\', 'U', 'N', 'C', '\\'}) out.push_back(static_cast<Char>(c));
    out.append(full, 2, std::basic_string<Char>::npos);
    return out;
  }
  if (full.size() >= 3 && is(1, ':') && slash(2)) {
    std::basic_string<Char> out;
    for (const char c : {'\\', '\\', '?', '\\'}) out.push_back(static_cast<Char>(c));
    return out + full;
  }
  return full;
}

// The plain form of a path that may be in the extended form, as the system
// gives it back (GetFinalPathNameByHandle): "\\?\UNC\s\x" is "\\s\x",
// "\\?\C:\x" is "C:\x". Other texts are returned as they are.
template <typename Char>
std::basic_string<Char> PlainPathForm(const std::basic_string<Char>& path) {
  const auto starts = [&](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
      if (i >= path.size() || path[i] != static_cast<Char>(prefix[i])) return false;
    }
    return true;
  };
  if (starts("\\\\?\\UNC\\")) {
    std::basic_string<Char> out(2, static_cast<Char>('\\'));
    return out + path.substr(8);
  }
  if (starts("\\\\?\\") && path.size() >= 6 && path[5] == static_cast<Char>(':')) return path.substr(4);
  return path;
}

}  // namespace os
