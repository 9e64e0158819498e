// INI values by the rules of GetPrivateProfileString (formats/ini_text.h).
#include "os/ini.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "formats/ini_text.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

// The whole file, as the profile functions read it; false when there is no
// regular file (a FIFO in its place would otherwise hold up the start).
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = posix::OpenRegularFile(path);
  if (fd < 0) return false;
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
  close(fd);
  return ok;
}

}  // namespace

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
