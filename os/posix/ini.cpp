// INI values by the rules of GetPrivateProfileString: section and key names
// compare without regard to case and without surrounding blanks, the first
// match wins, the value loses its surrounding blanks and one pair of
// matching quotes.
#include "os/ini.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <string_view>

#include "os/posix/posix_util.h"

namespace os {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The whole file, as the profile functions read it; false when there is no
// regular file (a FIFO in its place would otherwise hold up the start).
bool ReadWholeFile(const std::string& path, std::string& text) {
  const posix::Fd file(posix::OpenRegularFile(path));
  if (!file) return false;
  const int fd = file.Get();
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ok = n == 0;
      break;
    }
  }
  return ok;
}

// Calls each(line) for every line that isn't blank, trimmed, the byte order
// mark of the first one dropped, until each returns false.
template <typename Each>
void ForEachLine(const std::string& text, Each each) {
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::string_view view = line;
    if (first && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    first = false;
    view = Trim(view);
    if (!view.empty() && !each(view)) return;
  }
}

}  // namespace

std::vector<std::string> ReadIniSectionNames(const std::string& path) {
  std::vector<std::string> names;
  std::string text;
  if (!ReadWholeFile(path, text)) return names;
  ForEachLine(text, [&names](std::string_view line) {
    const std::size_t close = line.find(']');
    if (line.front() == '[' && close != std::string_view::npos) names.emplace_back(Trim(line.substr(1, close - 1)));
    return true;
  });
  return names;
}

std::string ReadIniString(const std::string& path, const std::string& section,
                          const std::string& key, std::size_t bufferSize) {
  std::string text;
  if (!ReadWholeFile(path, text)) return std::string();
  bool inSection = false;
  std::string result;
  ForEachLine(text, [&](std::string_view view) {
    if (view.front() == ';') return true;
    if (view.front() == '[') {
      const std::size_t close = view.find(']');
      inSection = close != std::string_view::npos && EqualNoCase(Trim(view.substr(1, close - 1)), section);
      return true;
    }
    if (!inSection) return true;
    const std::size_t equals = view.find('=');
    if (equals == std::string_view::npos || !EqualNoCase(Trim(view.substr(0, equals)), key)) return true;
    std::string_view value = Trim(view.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    result = std::string(value);
    if (bufferSize > 0 && result.size() > bufferSize - 1) result.resize(bufferSize - 1);
    return false;
  });
  return result;
}

}  // namespace os
