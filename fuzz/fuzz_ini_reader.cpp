// The INI reader of the POSIX backend over any file content, with the keys
// the launcher reads and its 1024-byte limit; and a file written from the
// input's words read back.
#include <sys/mman.h>

#include <cctype>
#include <fstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "os/ini.h"

using corvid::fuzz::Check;

namespace {

// One scratch file for the whole run, an anonymous file in memory reached
// through its descriptor: no folder is written, so no run, not even one
// that ends in a crash, leaves it behind, and rewriting it waits for no disk.
const std::string& ScratchFile() {
  static const std::string path = [] {
    const int fd = memfd_create("corvid-fuzz-ini", 0);
    if (fd < 0) corvid::fuzz::Violated("no scratch file");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void Write(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

std::string Word(const std::uint8_t*& p, const std::uint8_t* end, std::size_t most) {
  std::string word;
  while (p < end && word.size() < most) {
    const char c = static_cast<char>(*p++);
    if (std::isalnum(static_cast<unsigned char>(c))) word += c;
    else if (!word.empty()) break;
  }
  return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchFile();
  Write(path, reinterpret_cast<const char*>(data), size);
  static const char* const kKeys[] = {"JvmOptions", "AppOptions", "StdOutFile", "StdErrFile", "ShowConsole"};
  for (const char* key : kKeys) {
    const std::string value = os::ReadIniString(path, "Application Configuration", key, 1024);
    Check(value.size() <= 1023, "a value is longer than its buffer");
    Check(value.find('\n') == std::string::npos, "a value holds a line break");
  }
  if (size > 0) {
    const std::size_t limit = 1 + data[0] % 16;
    Check(os::ReadIniString(path, "a", "b", limit).size() <= limit - 1, "a small buffer overflowed");
  }

  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  const std::string section = Word(p, end, 64);
  const std::string key = Word(p, end, 64);
  const std::string value = Word(p, end, 2000);
  if (section.empty() || key.empty()) return 0;
  const std::string file = "; written by the fuzzer\n[other-section]\n" + key + "=wrong\n[ " + section +
                           " ]\n  " + key + " = " + value + "  \n" + key + "=second\n";
  Write(path, file.data(), file.size());
  std::string upperKey = key;
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string read = os::ReadIniString(path, section, upperKey, 1024);
  Check(read == value.substr(0, 1023), "a written value did not read back");
  return 0;
}
