// ExpandVariables over any option text, with a few variables set (quoted
// values and names with parentheses among them): the result is the text
// with every %NAME% reference replaced, "%%" read as one "%" and every other
// "%" kept, which a plain re-reading of the rules gives as well.
#include <string>

#include "fuzz/fuzz_input.h"
#include "jvm/class_path.h"
#include "jvm/runtime_search.h"
#include "tests/fakes/fake_os.h"

using corvid::fuzz::Check;

namespace {

const std::string kJavaHome = "C:\\Java\\jre";

std::string Unquoted(std::string value) {
  if (!value.empty() && value.front() == '"') value.erase(0, 1);
  if (!value.empty() && value.back() == '"') value.pop_back();
  return value;
}

bool NameCharacter(char c) {
  static const std::string kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_()";
  return c != '\0' && kAllowed.find(c) != std::string::npos;
}

std::string Value(const std::string& name) {
  if (name == "JAVA_HOME") return kJavaHome;
  const auto& env = fake::Get().environment;
  const auto found = env.find(name);
  return found != env.end() ? Unquoted(found->second) : std::string();
}

std::string Expected(const std::string& text, bool* referenced = nullptr) {
  std::string out;
  std::string::size_type i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::string::size_type end = i + 1;
    while (end < text.size() && NameCharacter(text[end])) ++end;
    if (end > i + 1 && end < text.size() && text[end] == '%') {
      out += Value(text.substr(i + 1, end - i - 1));
      if (referenced != nullptr) *referenced = true;
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fake::Reset();
  fake::Get().environment = {{"A", "alpha"}, {"Q", "\"C:\\Program Files\\x\""}, {"E", ""},
                             {"P", "%A%"}, {"JAVA_HOME", "from-the-environment"}, {"QQ", "\""},
                             {"ProgramFiles(x86)", "C:\\Program Files (x86)"}, {"_9", "nine"}};
  auto text = corvid::fuzz::TextOf(data, size);
  const std::string result = corvid::ExpandVariables(text.get(), kJavaHome);
  Check(result == Expected(text.get()), "the expansion differs from the rules");
  bool referenced = false;
  Expected(text.get(), &referenced);
  Check(corvid::HoldsVariableReference(text.get()) == referenced, "references are found where the rules see none, or missed");
  return 0;
}
