#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/slots.h"
#include "pack/launcher_file.h"
#include "pack/pe_resources.h"
#include "pack/text_codec.h"
#include "tests/unit/pack_fixtures.h"

namespace corvid::pack {
namespace {

using namespace pe::fixture;
using pe::Resource;

std::size_t IndexOf(const char* field) { return static_cast<std::size_t>(FindSlotByField(field) - kSlots); }

Bytes Strings(const std::vector<std::u16string>& strings) { return BuildStringBlock(strings); }

// A Windows launcher stand-in: JavaVersion's block (65) in German and
// English, the English one with a foreign string at index 5; the table in
// German only; message table and version information.
Bytes WindowsLauncher(bool withTable = true, bool withMessages = true) {
  std::vector<Resource> resources = {
      Make(pe::kTypeString, 65, Strings({u"0x00010003", u"", u"", u"", u"", u"foreign"})),
      Make(pe::kTypeString, 65, Strings({u"german"}), 1031),
      Make(pe::kTypeString, 200, Strings({u"not a slot block"})),
      Make(16, 1, Bytes(40, 0x16)),
  };
  if (withTable) resources.push_back(Make(pe::kTypeRcData, kPackagedFileTableId, {0}, 1031));
  if (withMessages) resources.push_back(Make(pe::kTypeMessageTable, 1, Bytes(52, 0x11)));
  Fixture f;
  f.sections = {{".text", Bytes(64, 0xC3)}, {".rsrc", pe::BuildResourceTree(resources, 0x2000)},
                {".reloc", Bytes(8, 1)}};
  f.resourceSection = 1;
  return f.Build();
}

std::vector<Resource> ResourcesOf(const Bytes& file) {
  pe::Image image;
  std::vector<Resource> resources;
  std::string error;
  EXPECT_TRUE(pe::ParseImage(file, image, error) && pe::ReadResources(image, resources, error)) << error;
  return resources;
}

std::vector<const Resource*> Find(const std::vector<Resource>& all, std::uint32_t type, std::uint32_t name) {
  std::vector<const Resource*> found;
  for (const Resource& r : all) {
    if (r.type.IsId(type) && r.name.IsId(name)) found.push_back(&r);
  }
  return found;
}

TEST(PackLauncherFile, WindowsSlotsAreReadFromTheEnglishBlockAndMissingOnesAreEmpty) {
  LauncherContents contents;
  std::string error;
  ASSERT_TRUE(ReadLauncherFile(WindowsLauncher(), false, contents, error)) << error;
  EXPECT_EQ(contents.format, LauncherFormat::Pe);
  ASSERT_EQ(contents.slotTexts.size(), kSlotCount);
  EXPECT_EQ(contents.slotTexts[IndexOf("JavaVersion")], "0x00010003");
  EXPECT_EQ(contents.slotTexts[IndexOf("JvmOptions")], "");
  EXPECT_EQ(contents.packagedTable, Bytes{0});
}

TEST(PackLauncherFile, WritingOwnsOneBlockPerSlotAndKeepsEverythingElse) {
  const Bytes file = WindowsLauncher();
  LauncherContents contents;
  std::string error;
  ASSERT_TRUE(ReadLauncherFile(file, false, contents, error)) << error;
  contents.slotTexts[IndexOf("JavaVersion")] = "0x00020000";
  contents.slotTexts[IndexOf("MsgNoJre")] = "Caf\xC3\xA9 \xE2\x82\xAC";
  contents.packagedTable = {1, 0, 0, 0};
  Bytes out;
  std::vector<std::string> notes;
  ASSERT_TRUE(WriteLauncherFile(file, contents, std::nullopt, out, notes, error)) << error;
  const std::vector<Resource> after = ResourcesOf(out);

  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const auto blocks = Find(after, pe::kTypeString, kSlots[i].id / 16 + 1);
    ASSERT_EQ(blocks.size(), 1u) << kSlots[i].field;
    std::vector<std::u16string> strings;
    ASSERT_TRUE(ParseStringBlock(blocks[0]->data, strings));
    std::u16string expected;
    std::size_t bad = 0;
    ASSERT_TRUE(Utf8ToUtf16(contents.slotTexts[i], expected, bad));
    EXPECT_EQ(strings[0], expected) << kSlots[i].field;
  }
  // JavaVersion's block: the English one stays, with its foreign string.
  const auto java = Find(after, pe::kTypeString, 65);
  EXPECT_EQ(java[0]->language, 1033);
  std::vector<std::u16string> strings;
  ASSERT_TRUE(ParseStringBlock(java[0]->data, strings));
  EXPECT_EQ(strings[0], u"0x00020000");
  EXPECT_EQ(strings[5], u"foreign");
  ASSERT_TRUE(ParseStringBlock(Find(after, pe::kTypeString, 1632 / 16 + 1)[0]->data, strings));
  EXPECT_EQ(strings[0], u"Caf\u00e9 \u20ac");
  // The table keeps its language; other resources stay byte for byte.
  const auto table = Find(after, pe::kTypeRcData, kPackagedFileTableId);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0]->language, 1031);
  EXPECT_EQ(table[0]->data, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(Find(after, pe::kTypeString, 200)[0]->data, Strings({u"not a slot block"}));
  EXPECT_EQ(Find(after, 16, 1)[0]->data, Bytes(40, 0x16));
  EXPECT_EQ(Find(after, pe::kTypeMessageTable, 1)[0]->data, Bytes(52, 0x11));

  LauncherContents reread;
  ASSERT_TRUE(ReadLauncherFile(out, false, reread, error)) << error;
  EXPECT_EQ(reread.slotTexts, contents.slotTexts);
}

TEST(PackLauncherFile, AnIconReplacesEveryIconAndTheGroup) {
  std::vector<Resource> resources = {Make(pe::kTypeRcData, kPackagedFileTableId, {0}),
                                     Make(pe::kTypeMessageTable, 1, Bytes(52, 1)), Make(pe::kTypeIcon, 1, {1}),
                                     Make(pe::kTypeIcon, 7, {7}), Make(pe::kTypeGroupIcon, 3, {3})};
  Fixture f;
  f.sections = {{".text", Bytes(64, 0xC3)}, {".rsrc", pe::BuildResourceTree(resources, 0x2000)}};
  f.resourceSection = 1;
  const Bytes file = f.Build();
  LauncherContents contents = MakeShippedContents(LauncherFormat::Pe);
  IconImages icon;
  icon.group = {0xA, 0xB};
  icon.images = {{0x11}, {0x22, 0x22}};
  Bytes out;
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(WriteLauncherFile(file, contents, icon, out, notes, error)) << error;
  const auto after = ResourcesOf(out);
  EXPECT_EQ(Find(after, pe::kTypeIcon, 1)[0]->data, Bytes{0x11});
  EXPECT_EQ(Find(after, pe::kTypeIcon, 2)[0]->data, (Bytes{0x22, 0x22}));
  EXPECT_TRUE(Find(after, pe::kTypeIcon, 7).empty());
  ASSERT_EQ(Find(after, pe::kTypeGroupIcon, 3).size(), 1u);  // the group keeps its name
  EXPECT_EQ(Find(after, pe::kTypeGroupIcon, 3)[0]->data, (Bytes{0xA, 0xB}));
}

TEST(PackLauncherFile, WindowsFilesWithoutTableOrMessagesAreNoLaunchers) {
  for (const auto& file : {WindowsLauncher(false, true), WindowsLauncher(true, false)}) {
    LauncherContents contents;
    std::string error;
    EXPECT_FALSE(ReadLauncherFile(file, false, contents, error));
    EXPECT_NE(error.find("not a Corvid launcher"), std::string::npos) << error;
    // The build's --defaults form accepts any sound image.
    EXPECT_TRUE(ReadLauncherFile(file, true, contents, error)) << error;
  }
  LauncherContents contents;
  std::string error;
  EXPECT_FALSE(ReadLauncherFile({'#', '!', '/'}, true, contents, error));
  EXPECT_NE(error.find("neither a Windows (PE) nor a Linux (ELF)"), std::string::npos);
}

TEST(PackLauncherFile, StringBlocksAreSixteenLengthPrefixedStrings) {
  const Bytes block = BuildStringBlock({u"ab", u"", u"c"});
  Bytes expected = {2, 0, 'a', 0, 'b', 0, 0, 0, 1, 0, 'c', 0};
  expected.resize(expected.size() + 2 * 13, 0);
  EXPECT_EQ(block, expected);
  std::vector<std::u16string> strings;
  ASSERT_TRUE(ParseStringBlock(block, strings));
  EXPECT_EQ(strings[2], u"c");
  // A block cut short leaves the missing strings empty; one cut inside a
  // string is damaged.
  ASSERT_TRUE(ParseStringBlock(Bytes(block.begin(), block.begin() + 6), strings));
  EXPECT_EQ(strings[0], u"ab");
  EXPECT_EQ(strings[2], u"");
  EXPECT_FALSE(ParseStringBlock(Bytes(block.begin(), block.begin() + 5), strings));
  EXPECT_FALSE(ParseStringBlock(Bytes{5, 0, 'a', 0}, strings));
}

TEST(PackLauncherFile, WindowsValuesMustBeUtf8AndFitAStringResource) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plain", true},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93", true},
      {"\xCE\xA9", true},               // Greek capital omega
      {"\xF0\x9F\x98\x80", true},       // outside the BMP: a surrogate pair
      {"\xC2\x81", true},               // a C1 control
      {"\xC0\xAF", false},              // overlong
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // a surrogate pair as two 3-byte forms
      {std::string(65535, 'x'), true},
      {std::string(65536, 'x'), false},
      {std::string(65533, 'x') + "\xF0\x9F\x98\x80", true},  // 65535 units
      {std::string(65533, 'x') + "\xF0\x9F\x98\x80x", false},
  };
  for (const auto& [value, fits] : cases) {
    std::string error;
    EXPECT_EQ(CheckEncodable(LauncherFormat::Pe, value, error), fits) << value.substr(0, 20);
    EXPECT_TRUE(CheckEncodable(LauncherFormat::Elf, value, error));
  }
}

}  // namespace
}  // namespace corvid::pack
