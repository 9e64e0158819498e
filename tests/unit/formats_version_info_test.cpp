// The launcher's reader of one version string, against the version
// information corvid-pack writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/version_info.h"
#include "pack/windows_properties.h"

namespace corvid {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes VersionWith(const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
  pack::VersionInfo info;
  info.fixed.assign(52, 0);
  const std::uint32_t signature = 0xFEEF04BD;
  for (int i = 0; i < 4; ++i) info.fixed[i] = static_cast<std::uint8_t>(signature >> (8 * i));
  info.tableKey = u"040904E4";
  info.strings = strings;
  return pack::BuildVersionInfo(info);
}

TEST(FormatsVersionInfo, OneStringOfTheFirstTableIsReadAsUtf8) {
  const Bytes version = VersionWith({{u"FileVersion", u"2.1.0.0"},
                                     {u"ProductName", u"\u0141\u00f3d\u017a \U0001F600"},
                                     {u"CompanyName", u""}});
  const struct {
    const char* key;
    std::string value;
  } rows[] = {
      {"ProductName", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x98\x80"},
      {"FileVersion", "2.1.0.0"},
      {"CompanyName", ""},
      {"LegalCopyright", ""},  // not there
      {"productname", ""},     // keys compare as they are written
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FindVersionString(version.data(), version.size(), row.key), row.value) << row.key;
  }
}

TEST(FormatsVersionInfo, ACutOrOverlongResourceGivesNothingAndIsReadWithinItsBytes) {
  const Bytes version = VersionWith({{u"ProductName", u"My App"}});
  ASSERT_EQ(FindVersionString(version.data(), version.size(), "ProductName"), "My App");
  for (std::size_t size = 0; size < version.size(); ++size) {
    // A copy of exactly size bytes: a sanitizer build sees any read past it.
    const Bytes cut(version.begin(), version.begin() + size);
    EXPECT_EQ(FindVersionString(cut.data(), cut.size(), "ProductName"), "") << size;
  }
  // A node claiming more than its parent holds is refused, not followed.
  Bytes longer = version;
  longer[0] = 0xFF;
  longer[1] = 0xFF;
  EXPECT_EQ(FindVersionString(longer.data(), longer.size(), "ProductName"), "");
}

}  // namespace
}  // namespace corvid
