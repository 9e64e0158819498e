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
  if (maxBytes > 0 && text.size() > maxBytes - 1) text.resize(maxBytes - 1);
  TrimLineBreaks(text);
  return text;
}
}  // namespace os
