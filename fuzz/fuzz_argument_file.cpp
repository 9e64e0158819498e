// ParseArgumentFile over any file content; and what option writers rely on:
// words in single quotes, one per line, read back as the same words.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "jvm/java_options.h"

using corvid::fuzz::Check;

namespace {

void ParseAnyContent(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = corvid::ParseArgumentFile(content);
  std::size_t total = 0;
  for (const std::string& word : words) total += word.size();
  // Escapes and quotes only ever shorten: no word holds bytes the file lacks.
  Check(total <= size, "words hold more characters than the file");
}

void QuoteAndParse(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= size; ++i) {
    const char c = i < size ? static_cast<char>(data[i]) : '\x01';
    if (c == '\x01') {
      words.push_back(word);
      word.clear();
    } else if (c != '\'' && c != '\\' && c != '\n' && c != '\r') {
      word += c;
    }
  }
  std::string file;
  for (const std::string& w : words) file += "'" + w + "'\n";
  Check(corvid::ParseArgumentFile(file) == words, "quoted words did not read back as the same words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseAnyContent(data, size);
  QuoteAndParse(data, size);
  return 0;
}
