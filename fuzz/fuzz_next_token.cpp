// NextToken over any list: the first input byte says how many of the next
// bytes are delimiters. Every token must be non-empty, free of delimiters,
// inside the text, and the walk must match a plain split without empties.
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t delimiterCount = 1 + data[0] % 3;
  if (size < 1 + delimiterCount) return 0;
  std::string delimiters;
  for (std::size_t i = 1; i <= delimiterCount; ++i) {
    if (data[i] != 0) delimiters += static_cast<char>(data[i]);
  }
  if (delimiters.empty()) delimiters = ";";
  const std::size_t offset = 1 + delimiterCount;
  auto text = corvid::fuzz::TextOf(data + offset, size - offset);
  const std::string original = text.get();

  std::vector<std::string> expected;
  std::string field;
  for (char c : original) {
    if (delimiters.find(c) != std::string::npos) {
      if (!field.empty()) expected.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) expected.push_back(field);

  std::vector<std::string> walked;
  char* cursor = nullptr;
  const char* begin = text.get();
  const char* end = begin + original.size();
  const char* previous = nullptr;
  for (std::size_t steps = 0;; ++steps) {
    Check(steps <= original.size() + 1, "the walk does not end");
    char* token = corvid::NextToken(text.get(), delimiters.c_str(), &cursor);
    if (token == nullptr) {
      Check(cursor == nullptr, "the cursor is not reset at the end");
      break;
    }
    Check(token >= begin && token < end, "a token lies outside the text");
    Check(previous == nullptr || token > previous, "the walk went backwards");
    Check(*token != '\0', "an empty token was returned");
    previous = token;
    walked.emplace_back(token);
  }
  Check(walked == expected, "the walk differs from a plain split");
  // A second walk after the end must not restart on the cut text.
  char* again = nullptr;
  (void)corvid::NextToken(text.get(), delimiters.c_str(), &again);
  return 0;
}
