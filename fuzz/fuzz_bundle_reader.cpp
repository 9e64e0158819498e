// The Linux bundle reader over any file tail: entries must lie inside the
// payload, and a bundle it finds must be exactly what the writer makes of
// the strings and blocks it found.
#include <string>
#include <utility>
#include <vector>

#include "formats/bundle_format.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;
namespace bundle = corvid::bundle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  bundle::View view;
  std::string error;
  const bundle::FindResult result = bundle::FindBundle(copy.data(), copy.size(), view, error);
  if (result == bundle::FindResult::Damaged) Check(!error.empty(), "a damaged bundle carries no reason");
  if (result != bundle::FindResult::Found) {
    Check(view.strings.empty() && view.blocks.empty(), "a bundle not found left entries behind");
    return 0;
  }
  Check(view.imageSize + bundle::kTrailerSize <= size, "the image runs into the trailer");
  const std::uint8_t* payload = copy.data() + view.imageSize;
  const std::uint8_t* trailer = copy.data() + size - bundle::kTrailerSize;
  std::vector<std::pair<std::uint32_t, std::string>> strings;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> blocks;
  for (const bundle::Entry& e : view.strings) {
    Check(e.data >= payload && e.data + e.size <= trailer, "a string lies outside the payload");
    strings.emplace_back(e.id, std::string(reinterpret_cast<const char*>(e.data), e.size));
  }
  for (const bundle::Entry& e : view.blocks) {
    Check(e.data >= payload && e.data + e.size <= trailer, "a block lies outside the payload");
    blocks.emplace_back(e.id, std::vector<std::uint8_t>(e.data, e.data + e.size));
  }
  const std::vector<std::uint8_t> rebuilt = bundle::BuildBundle(view.imageSize, strings, blocks);
  Check(rebuilt.size() == size - view.imageSize &&
            std::equal(rebuilt.begin(), rebuilt.end(), copy.begin() + static_cast<std::ptrdiff_t>(view.imageSize)),
        "the writer does not reproduce a bundle it found");
  return 0;
}
