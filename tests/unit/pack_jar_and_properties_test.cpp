#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack/jar_manifest.h"
#include "pack/windows_properties.h"

namespace corvid::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Bytes RawDeflate(const std::string& text) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&s, text.size()));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A zip of the given entries (name, text), each stored or deflated.
Bytes Zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflated) {
  Bytes file, directory;
  for (const auto& [name, text] : entries) {
    const Bytes data = deflated ? RawDeflate(text) : Bytes(text.begin(), text.end());
    const std::uint32_t offset = static_cast<std::uint32_t>(file.size());
    Put32(file, 0x04034b50);
    Put16(file, 20);
    Put16(file, 0);
    Put16(file, deflated ? 8 : 0);
    Put32(file, 0);
    Put32(file, 0);  // CRC, unchecked
    Put32(file, static_cast<std::uint32_t>(data.size()));
    Put32(file, static_cast<std::uint32_t>(text.size()));
    Put16(file, static_cast<std::uint32_t>(name.size()));
    Put16(file, 0);
    file.insert(file.end(), name.begin(), name.end());
    file.insert(file.end(), data.begin(), data.end());
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, 0);
    Put16(directory, deflated ? 8 : 0);
    Put32(directory, 0);
    Put32(directory, 0);
    Put32(directory, static_cast<std::uint32_t>(data.size()));
    Put32(directory, static_cast<std::uint32_t>(text.size()));
    Put16(directory, static_cast<std::uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory.insert(directory.end(), name.begin(), name.end());
  }
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), directory.begin(), directory.end());
  Put32(file, 0x06054b50);
  Put32(file, 0);
  Put16(file, static_cast<std::uint32_t>(entries.size()));
  Put16(file, static_cast<std::uint32_t>(entries.size()));
  Put32(file, static_cast<std::uint32_t>(directory.size()));
  Put32(file, directoryOffset);
  Put16(file, 0);
  return file;
}

const std::string kManifest = "Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n";

TEST(PackJarManifest, ReadsTheManifestStoredOrDeflatedAmongOtherEntries) {
  for (const bool deflated : {false, true}) {
    const Bytes jar = Zip({{"META-INF/", ""}, {"a/B.class", std::string(5000, 'x')},
                           {"META-INF/MANIFEST.MF", kManifest}, {"c.txt", "c"}},
                          deflated);
    std::string manifest, error;
    bool found = false;
    ASSERT_TRUE(ReadJarManifest(jar, manifest, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(manifest, kManifest);
    EXPECT_EQ(MainAttribute(manifest, "Main-Class"), "com.example.Main");
  }
  std::string manifest, error;
  bool found = true;
  ASSERT_TRUE(ReadJarManifest(Zip({{"a.txt", "a"}}, true), manifest, found, error));
  EXPECT_FALSE(found);
}

// Every cut of a jar, and every byte of it changed, is read without reading
// past the bytes given (the sanitizer builds run this too) and, when cut,
// refused with a reason.
TEST(PackJarManifest, CutOrChangedJarsAreRefusedOrReadWithinTheirBytes) {
  const Bytes jar = Zip({{"META-INF/MANIFEST.MF", kManifest + std::string(300, 'y')}, {"z", "z"}}, true);
  for (std::size_t size = 0; size < jar.size(); ++size) {
    const Bytes cut(jar.begin(), jar.begin() + size);
    std::string manifest, error;
    bool found = false;
    EXPECT_FALSE(ReadJarManifest(cut, manifest, found, error)) << size;
    EXPECT_FALSE(error.empty());
  }
  for (std::size_t at = 0; at < jar.size(); ++at) {
    for (const std::uint8_t value : {0x00, 0xFF, 0x7F}) {
      Bytes changed = jar;
      changed[at] = value;
      std::string manifest, error;
      bool found = false;
      if (ReadJarManifest(changed, manifest, found, error)) {
        EXPECT_LE(manifest.size(), 16u * 1024 * 1024);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST(PackJarManifest, TheMainSectionsAttributeWithItsContinuations) {
  const struct {
    std::string manifest;
    std::string expected;
  } cases[] = {
      {"Main-Class: a.B", "a.B"},
      {"Main-Class:a.B\n", "a.B"},
      {"MAIN-CLASS: a.B\r\n", "a.B"},
      {"Main-Class: a.\r\n B\r\n C\r\nX: y\r\n", "a.BC"},
      {"Main-Class-Extra: a.B\r\n", ""},
      {" Main-Class: a.B\r\n", ""},
      {"\r\nMain-Class: a.B\r\n", ""},
      {"X: y\r\n\r\nMain-Class: a.B\r\n", ""},
      {"", ""},
      {"Main-Class\r\n", ""},
      {"Main-Class: \t\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MainAttribute(c.manifest, "Main-Class"), c.expected) << c.manifest;
}

// ---------------------------------------------------------------- version information

Bytes ShippedLikeVersion() {
  VersionInfo info;
  info.fixed.assign(52, 0);
  const std::uint32_t signature = 0xFEEF04BD;
  for (int i = 0; i < 4; ++i) info.fixed[i] = static_cast<std::uint8_t>(signature >> (8 * i));
  info.tableKey = u"040904E4";
  info.strings = {{u"FileDescription", u"Corvid Java launcher"}, {u"FileVersion", u"1.0.0.0"}};
  // VarFileInfo with its Translation, as a resource compiler writes it.
  Bytes var = {0x44, 0, 0, 0, 1, 0};
  for (const char16_t c : std::u16string(u"VarFileInfo")) Put16(var, c);
  Put16(var, 0);
  while (var.size() % 4) var.push_back(0);
  const std::size_t translation = var.size();
  Put16(var, 0);
  Put16(var, 4);
  Put16(var, 0);
  for (const char16_t c : std::u16string(u"Translation")) Put16(var, c);
  Put16(var, 0);
  while (var.size() % 4) var.push_back(0);
  Put16(var, 0x409);
  Put16(var, 1252);
  var[translation] = static_cast<std::uint8_t>(var.size() - translation);
  var[0] = static_cast<std::uint8_t>(var.size());
  info.otherNodes = {var};
  return BuildVersionInfo(info);
}

TEST(PackVersionInfo, ParsingWhatWasBuiltGivesItBackAndTheSameBytes) {
  const Bytes built = ShippedLikeVersion();
  VersionInfo info;
  std::string error;
  ASSERT_TRUE(ParseVersionInfo(built, info, error)) << error;
  EXPECT_EQ(info.tableKey, u"040904E4");
  ASSERT_EQ(info.strings.size(), 2u);
  EXPECT_EQ(info.strings[1].second, u"1.0.0.0");
  ASSERT_EQ(info.otherNodes.size(), 1u);
  EXPECT_EQ(BuildVersionInfo(info), built);
}

TEST(PackVersionInfo, CutOrChangedResourcesAreRefusedOrReadWithinTheirBytes) {
  const Bytes built = ShippedLikeVersion();
  for (std::size_t size = 0; size < built.size(); ++size) {
    VersionInfo info;
    std::string error;
    EXPECT_FALSE(ParseVersionInfo(Bytes(built.begin(), built.begin() + size), info, error)) << size;
  }
  for (std::size_t at = 0; at < built.size(); ++at) {
    Bytes changed = built;
    changed[at] ^= 0xFF;
    VersionInfo info;
    std::string error;
    if (ParseVersionInfo(changed, info, error)) {
      EXPECT_EQ(info.fixed.size(), 52u);
    }
  }
}

TEST(PackVersionInfo, SettingKeysRewritesStringsAndFixedNumbersOnly) {
  std::vector<pe::Resource> resources(1);
  resources[0].type = pe::ResourceKey::Id(16);
  resources[0].name = pe::ResourceKey::Id(1);
  resources[0].data = ShippedLikeVersion();
  std::string error;
  ASSERT_TRUE(ApplyProperties(resources, {{"FileVersion", "1.2.3.4"}, {"CompanyName", "C"}}, error)) << error;
  VersionInfo info;
  ASSERT_TRUE(ParseVersionInfo(resources[0].data, info, error)) << error;
  const std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"FileDescription", u"Corvid Java launcher"}, {u"FileVersion", u"1.2.3.4"}, {u"CompanyName", u"C"}};
  EXPECT_EQ(info.strings, strings);
  EXPECT_EQ(Bytes(info.fixed.begin() + 8, info.fixed.begin() + 16), (Bytes{2, 0, 1, 0, 4, 0, 3, 0}));
  EXPECT_EQ(Bytes(info.fixed.begin() + 16, info.fixed.end()), Bytes(36, 0));
  // ValidateProperty keeps a value within 4096 characters; past that the
  // resource's 16-bit lengths could overflow, and ApplyProperties refuses.
  std::map<std::string, std::string> huge;
  for (const char* key : {"ProductName", "CompanyName", "LegalCopyright", "InternalName", "FileDescription",
                          "OriginalFilename"})
    huge[key] = std::string(6000, key[0]);
  EXPECT_FALSE(ApplyProperties(resources, huge, error));
  EXPECT_NE(error.find("65535 bytes"), std::string::npos) << error;
  // The limit counts UTF-16 units, and the refusal says so (it said
  // "characters", and 2048 emoji were refused as more than 4096 of them).
  std::string emoji;
  for (int i = 0; i < 2049; ++i) emoji += "\xF0\x9F\x98\x80";
  const struct {
    std::string value;
    std::string problem;  // empty: accepted
  } rows[] = {
      {std::string(4096, 'p'), ""},
      {emoji.substr(4), ""},
      {std::string(4097, 'p'),
       "ProductName value '" + std::string(60, 'p') + "...' is 4097 UTF-16 units long, more than the 4096 a version "
       "string may have here (a character beyond U+FFFF takes two)"},
      {emoji, "is 4098 UTF-16 units long, more than the 4096"},
  };
  for (const auto& row : rows) {
    error.clear();
    EXPECT_EQ(ValidateProperty(*FindProperty("ProductName"), row.value, error), row.problem.empty());
    EXPECT_NE(error.find(row.problem), std::string::npos) << error;
  }
  std::vector<pe::Resource> none;
  EXPECT_FALSE(ApplyProperties(none, {{"ProductName", "x"}}, error));
  EXPECT_NE(error.find("no version information"), std::string::npos);
  EXPECT_TRUE(ApplyProperties(none, {}, error));
}

// ---------------------------------------------------------------- manifest

TEST(PackManifest, FlagsAreChangedWhereTheyAreAndAddedWhereTheyAreNot) {
  const struct {
    std::string before;
    std::map<std::string, std::string> values;
    std::string after;
  } cases[] = {
      {"<assembly><x/></assembly>", {{"DpiAware", "0"}}, "<assembly><x/></assembly>"},
      {"<assembly><windowsSettings><dpiAware/></windowsSettings></assembly>", {{"DpiAware", "1"}},
       "<assembly><windowsSettings><dpiAware>true</dpiAware></windowsSettings></assembly>"},
      {"<assembly><dpiAware xmlns=\"n\"> True/PM </dpiAware></assembly>", {{"DpiAware", "0"}},
       "<assembly><dpiAware xmlns=\"n\">false</dpiAware></assembly>"},
      {"<assembly>\n  <windowsSettings>\n    <dpiAware>true</dpiAware>\n  </windowsSettings>\n</assembly>",
       {{"LongPathAware", "1"}},
       "<assembly>\n  <windowsSettings>\n    <dpiAware>true</dpiAware>\n    <longPathAware "
       "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>\n"
       "  </windowsSettings>\n</assembly>"},
      {"<r><requestedExecutionLevel uiAccess='false' level='asInvoker'/></r>", {{"ExecutionLevel", "highestAvailable"}},
       "<r><requestedExecutionLevel uiAccess='false' level='highestAvailable'/></r>"},
  };
  for (const auto& c : cases) {
    std::string xml = c.before;
    std::string error;
    ASSERT_TRUE(EditManifest(xml, c.values, error)) << c.before << ": " << error;
    EXPECT_EQ(xml, c.after);
  }
  for (const std::string bad : {"<assembly/>", "<requestedExecutionLevel uiAccess=\"false\"/>",
                                "<requestedExecutionLevel level=\"asInvoker"}) {
    std::string xml = bad;
    std::string error;
    EXPECT_FALSE(EditManifest(xml, {{"ExecutionLevel", "asInvoker"}}, error)) << bad;
    EXPECT_NE(error.find("no requestedExecutionLevel"), std::string::npos);
  }
  std::string xml = "<r/>";
  std::string error;
  EXPECT_FALSE(EditManifest(xml, {{"LongPathAware", "1"}}, error));
  EXPECT_NE(error.find("</assembly>"), std::string::npos);
}

}  // namespace
}  // namespace corvid::pack
