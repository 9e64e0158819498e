#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "formats/slots.h"

namespace corvid {
namespace {

TEST(SlotTable, IdsAscendFrom1024InStepsOf16WithUniqueFields) {
  ASSERT_GT(kSlotCount, 0u);
  std::set<std::string> fields;
  EXPECT_EQ(kSlots[0].id, 1024u);
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    // Each slot is the first string of its own block; IDs may leave gaps.
    EXPECT_EQ(kSlots[i].id % 16u, 0u) << kSlots[i].field;
    if (i > 0) {
      EXPECT_GT(kSlots[i].id, kSlots[i - 1].id) << kSlots[i].field;
    }
    EXPECT_TRUE(fields.insert(kSlots[i].field).second) << kSlots[i].field;
    EXPECT_EQ(FindSlotById(kSlots[i].id), &kSlots[i]);
    EXPECT_EQ(FindSlotByField(kSlots[i].field), &kSlots[i]);
  }
  // The contiguous table of the first launchers ends at 1920.
  for (std::uint32_t id = 1024; id <= 1920; id += 16) EXPECT_NE(FindSlotById(id), nullptr) << id;
  EXPECT_EQ(FindSlotByField("NoSuchField"), nullptr);
  EXPECT_EQ(FindSlotById(1025), nullptr);
}

TEST(SlotTable, KindsAndDefaultsOfChosenSlots) {
  struct Row {
    const char* field;
    std::uint32_t id;
    SlotKind kind;
    const char* text;
  };
  const Row rows[] = {
      {"JavaVersion", 1024, SlotKind::Hex, "0x00010003"},
      {"JvmPath", 1040, SlotKind::Text, "JRE\\bin\\client\\jvm.dll"},
      {"JvmOptions", 1056, SlotKind::Text, "-Xmx192m -Dsun.java2d.accthreshold=5000"},
      {"RemoveExtractedFiles", 1088, SlotKind::Flag, "0"},
      {"ExtractDirMode", 1104, SlotKind::Integer, "2"},
      {"MainClass", 1200, SlotKind::Scrambled, nullptr},
      {"AllowMultipleInstances", 1392, SlotKind::Flag, "1"},
      {"PriorityClass", 1520, SlotKind::Integer, "3"},
      {"MsgAccessError", 1600, SlotKind::Message, "Error accessing file/directory: %s"},
      {"MsgServiceOnly", 1904, SlotKind::Message, "This program can only be run as a service."},
      {"JavaMaxVersion", 1920, SlotKind::Hex, ""},
      {"MainJar", 2064, SlotKind::Text, ""},
      {"SplashImage", 2080, SlotKind::Text, ""},
      {"MsgJavaOption", 2096, SlotKind::Message, "Error in JvmOptions: %s"},
      {"ClassDataCache", 1936, SlotKind::Flag, "1"},
      {"ServiceFailureActions", 1952, SlotKind::Text, ""},
      {"ServiceFailureResetSeconds", 1968, SlotKind::Integer, "86400"},
      {"ServiceAccount", 1984, SlotKind::Text, ""},
      {"ServiceDelayedStart", 2000, SlotKind::Flag, "0"},
      {"LogRotateBytes", 2016, SlotKind::Integer, "0"},
      {"LogRotateDaily", 2032, SlotKind::Flag, "0"},
      {"LogKeepFiles", 2048, SlotKind::Integer, "5"},
  };
  for (const Row& row : rows) {
    const SlotDef* slot = FindSlotByField(row.field);
    ASSERT_NE(slot, nullptr) << row.field;
    EXPECT_EQ(slot->id, row.id) << row.field;
    EXPECT_EQ(slot->kind, row.kind) << row.field;
    if (row.text != nullptr) {
      EXPECT_STREQ(slot->shippedDefault, row.text) << row.field;
    }
  }
}

TEST(SlotTable, ShippedClassPathHasFourteenEntriesEachFollowedBySemicolon) {
  const std::string classPath = FindSlotByField("ClassPath")->shippedDefault;
  int entries = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < classPath.size(); ++i) {
    if (classPath[i] == ';') {
      EXPECT_GT(i, start) << "empty entry at " << i;
      ++entries;
      start = i + 1;
    }
  }
  EXPECT_EQ(entries, 14);
  EXPECT_EQ(classPath.back(), ';');
  EXPECT_EQ(classPath.rfind("tessary.jar;", 0), 0u);
  EXPECT_NE(classPath.find(";help;"), std::string::npos);
}

TEST(Kinds, Flags) {
  const struct {
    const char* text;
    bool value;
  } rows[] = {{"0", false}, {"0anything", false}, {"1", true}, {"yes", true},
              {"", true},   {" 0", true},         {"false", true}};
  for (const auto& row : rows) EXPECT_EQ(ParseFlag(row.text), row.value) << '"' << row.text << '"';
}

TEST(Kinds, Integers) {
  const struct {
    const char* text;
    std::int32_t value;
  } rows[] = {{"2", 2},          {"  42", 42},        {"\t-7x", -7},     {"+5", 5},
              {"", 0},           {"abc", 0},          {"12abc34", 12},   {"-", 0},
              {"2147483647", 2147483647},            {"99999999999", 2147483647},
              {"-2147483648", -2147483647 - 1},      {"-99999999999", -2147483647 - 1}};
  for (const auto& row : rows) EXPECT_EQ(ParseInteger(row.text), row.value) << '"' << row.text << '"';
}

TEST(Kinds, Hexadecimal) {
  const struct {
    const char* text;
    bool ok;
    std::uint32_t value;
  } rows[] = {{"0x00010003", true, 0x00010003}, {"10003", true, 0x10003}, {"0X1f", true, 0x1f},
              {"  ff", true, 0xff},             {"0x", true, 0},           {"", false, 0},
              {"zz", false, 0},                 {"0x1g", true, 1},         {"-1", true, 0xFFFFFFFFu},
              {"1FFFFFFFF", true, 0xFFFFFFFFu}};
  for (const auto& row : rows) {
    std::uint32_t value = 77;
    EXPECT_EQ(ParseHex(row.text, value), row.ok) << '"' << row.text << '"';
    EXPECT_EQ(value, row.value) << '"' << row.text << '"';
  }
}

TEST(Scrambling, RoundTripsAndShippedPlaceholder) {
  for (const char* name : {"com.example.Main", "a", "x.y.z.VeryLongClassNameThatGoesOnForAWhile", ""}) {
    const std::string stored = ScrambleText(name);
    EXPECT_EQ(stored.size(), 2 * std::strlen(name));
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DescrambleText(stored.c_str()), name);
  }
  EXPECT_EQ(DescrambleText(FindSlotByField("MainClass")->shippedDefault), "corvid.placeholder.Main");
}

TEST(Scrambling, KeyIsUsedModuloSeventeen) {
  // Byte 17 is XORed with key byte 0 again: a name of 18 equal bytes shows it.
  const std::string stored = ScrambleText(std::string(18, 'A'));
  EXPECT_EQ(stored.substr(0, 2), stored.substr(34, 2));
  EXPECT_NE(stored.substr(0, 2), stored.substr(2, 2));
}

TEST(Scrambling, BadInputStaysInsideTheResultArea) {
  // Odd length, lower case, non-hex and over-long texts give wrong text but
  // never more than 255 bytes.
  const std::string longText(2000, 'A');
  for (const std::string& text : {std::string("ABC"), std::string("abcdef"), std::string("ZZ%%--"), longText}) {
    EXPECT_LE(DescrambleText(text.c_str()).size(), 255u);
  }
  EXPECT_EQ(DescrambleText(longText.c_str()).size(), 255u);
  EXPECT_EQ(DescrambleText(""), "");
  EXPECT_EQ(DescrambleText(nullptr), "");
  // A decoded NUL ends the name.
  const std::string nul = ScrambleText(std::string("ab\0cd", 5));
  EXPECT_EQ(DescrambleText(nul.c_str()), "ab");
}

}  // namespace
}  // namespace corvid
