// DescrambleText over any stored text (odd lengths, lower case, non-hex,
// longer than the longest name), and ScrambleText -> DescrambleText giving
// back every main class name that fits.
#include <string>

#include "formats/slots.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = corvid::fuzz::TextOf(data, size);
  const std::string result = corvid::DescrambleText(text.get());
  Check(result.size() <= corvid::kMaxDescrambledBytes, "the result is longer than its area");
  Check(result.find('\0') == std::string::npos, "the result holds a NUL");

  std::string plain(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  plain = plain.substr(0, plain.find('\0'));
  const std::string stored = corvid::ScrambleText(plain);
  Check(stored.size() == 2 * plain.size(), "the stored text is not two digits per byte");
  for (char c : stored) {
    Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "the stored text is not upper-case hex");
  }
  Check(plain == corvid::DescrambleText(stored.c_str()), "descrambling did not give back the name");
  return 0;
}
