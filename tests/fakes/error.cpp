#include "formats/utf8.h"
#include "os/error.h"
#include "tests/fakes/fake_os.h"

namespace os {
ErrorCode LastError() { return fake::Get().lastError; }
void SetLastError(ErrorCode code) { fake::Get().lastError = code; }
std::string ErrorText(ErrorCode code, std::size_t maxBytes) {
  const auto& texts = fake::Get().errorTexts;
  const auto it = texts.find(code);
  if (it == texts.end()) return std::string();
  std::string text = it->second;
  // Cut as the system backends cut: on a character boundary.
  if (maxBytes > 0) text.resize(corvid::Utf8Cut(text, maxBytes - 1));
  TrimLineBreaks(text);
  return text;
}
}  // namespace os
