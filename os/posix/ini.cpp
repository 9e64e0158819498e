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

#include "formats/ini_text.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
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
  std::string_view view = text;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  std::string result;
  if (!corvid::FindIniValue(view, section, key, result)) return std::string();
  if (bufferSize > 0 && result.size() > bufferSize - 1) result.resize(bufferSize - 1);
  return result;
}

}  // namespace os
