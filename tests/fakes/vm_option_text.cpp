// A code page of one byte a character, when a test asks for it: Latin-1,
// which holds "José" and not "Łódź", as 1252 does.
#include "os/vm_option_text.h"

#include "formats/utf8.h"
#include "tests/fakes/fake_os.h"

namespace os {

bool ToVmOptionText(const std::string& text, std::string& vmText) {
  if (!fake::Get().vmOptionsLatin1) {
    vmText = text;
    return true;
  }
  vmText.clear();
  bool exact = true;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!corvid::DecodeUtf8Character(text, at, code, length)) {
      code = 0xFFFD;
      length = 1;
    }
    if (code <= 0xFF) {
      vmText += static_cast<char>(code);
    } else {
      vmText += '?';
      exact = false;
    }
    at += length;
  }
  return exact;
}

bool ReadShortPathAlias(const std::string& path, std::string& alias) {
  const auto& aliases = fake::Get().shortAliases;
  const auto found = aliases.find(path);
  if (found == aliases.end()) return false;
  alias = found->second;
  return true;
}

}  // namespace os
