// corvid-pack's version-resource reader and writer over any bytes: what the
// reader accepts the writer builds so that reading it again gives the same
// parts and building again the same bytes; the manifest editor takes any text.
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pack/windows_properties.h"

using corvid::fuzz::Check;
using corvid::pack::VersionInfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  VersionInfo info;
  if (corvid::pack::ParseVersionInfo(bytes, info, error)) {
    Check(info.fixed.size() == 52, "a fixed part of another size");
    const std::vector<std::uint8_t> built = corvid::pack::BuildVersionInfo(info);
    VersionInfo again;
    // Nodes longer than 16 bits can't be built; the writer's caller refuses them.
    if (built.size() <= 0xFFFF) {
      Check(corvid::pack::ParseVersionInfo(built, again, error), "a built resource does not read back");
      Check(again.strings == info.strings && again.tableKey == info.tableKey && again.fixed == info.fixed,
            "a built resource reads back differently");
      Check(corvid::pack::BuildVersionInfo(again) == built, "building twice gives other bytes");
    }
  }
  std::string xml(reinterpret_cast<const char*>(data), size);
  const std::map<std::string, std::string> values = {
      {"ExecutionLevel", "requireAdministrator"}, {"DpiAware", "1"}, {"LongPathAware", size % 2 ? "1" : "0"}};
  if (corvid::pack::EditManifest(xml, values, error)) {
    Check(xml.find("requireAdministrator") != std::string::npos, "an edited manifest without its level");
  }
  return 0;
}
