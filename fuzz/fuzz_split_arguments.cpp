// SplitArguments over any option text; and the form writers rely on: words
// joined by single spaces, those holding spaces in quotes, split back into
// the same words.
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;

namespace {

void SplitAnyText(const std::uint8_t* data, std::size_t size) {
  auto text = corvid::fuzz::TextOf(data, size);
  const std::size_t length = std::strlen(text.get());
  const corvid::ArgList list = corvid::SplitArguments(text.get());
  std::size_t total = 0;
  for (const std::string& arg : list.args) total += arg.size();
  // Tokens are pieces of the text, at least one separating space apart.
  Check(total + (list.args.empty() ? 0 : list.args.size() - 1) <= length,
        "tokens hold more characters than the text");
}

void JoinAndSplit(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= size; ++i) {
    const char c = i < size ? static_cast<char>(data[i]) : '\n';
    if (c == '\n') {
      // A word that is only spaces would need its quotes to survive, and one
      // ending in a space inside quotes is the documented unclosed case.
      if (!word.empty() && word.find_first_not_of(' ') != std::string::npos) words.push_back(word);
      word.clear();
    } else if (c != '"' && c != '\0') {
      word += c;
    }
  }
  if (words.empty()) return;
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w.find(' ') != std::string::npos ? "\"" + w + "\"" : w;
  }
  const corvid::ArgList list = corvid::SplitArguments(joined.c_str());
  Check(list.args == words, "joined words did not split back into the same words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SplitAnyText(data, size);
  JoinAndSplit(data, size);
  return 0;
}
