// corvid-pack's configuration-file parser over any text; every value it
// accepts must be stored so that showing it again gives the value given, or
// for a Java version, its stored form, which packs back to the same text.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pack/settings.h"

using corvid::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<corvid::pack::Setting> settings;
  std::string error;
  if (!corvid::pack::ParseConfigText(text, "fuzz.ini", settings, error)) {
    Check(!error.empty(), "a refused file carries no reason");
    return 0;
  }
  for (const corvid::pack::Setting& setting : settings) {
    Check((setting.slot != nullptr) != (setting.property != nullptr), "a setting without exactly one slot or property");
    if (setting.property != nullptr) {
      corvid::pack::ValidatePropertyValue(*setting.property, setting.value, error);
      continue;
    }
    if (!corvid::pack::ValidateValue(*setting.slot, setting.value, error)) continue;
    const std::string stored = corvid::pack::ToStoredText(*setting.slot, setting.value);
    const std::string shown = corvid::pack::ToShownText(*setting.slot, stored);
    if (setting.slot->kind == corvid::SlotKind::Hex) {
      Check(corvid::pack::ValidateValue(*setting.slot, shown, error) &&
                corvid::pack::ToStoredText(*setting.slot, shown) == stored,
            "a stored Java version does not pack back to itself");
      continue;
    }
    Check(shown == setting.value, "a stored value shows differently");
  }
  return 0;
}
