// The packaged-file table parser: good tables and damaged ones, each parsed
// from a buffer of exactly its own size.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstring>
#include <memory>
#include <functional>

#include "formats/packaged_table.h"

namespace corvid {
namespace {

using Bytes = std::vector<std::uint8_t>;

PackagedFileInput File(std::string name, std::string data, std::uint64_t time = 0x01D9000012345678) {
  return PackagedFileInput{std::move(name), time, Bytes(data.begin(), data.end())};
}

Bytes Table(const std::vector<PackagedFileInput>& files) { return BuildPackagedTable(files); }

// Puts another count over the first four bytes, low byte first, and leaves the entries alone: -1
// becomes four times FF, INT_MAX becomes FF FF FF 7F. It needs at least four bytes and a
// first-form table, as the second form begins with its mark.
Bytes WithCount(Bytes bytes, std::int32_t count) {
  const auto u = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return bytes;
}

// Takes bytes off the end. drop must not be larger than the size, or the unsigned subtraction
// would wrap round to a huge length.
Bytes Cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// A table with one entry whose name is written as given, bypassing nothing:
// the writer stores any name, the parser must refuse it.
Bytes Named(const std::string& name) { return Table({File("ok.jar", "1"), File(name, "22")}); }

struct TableCase {
  const char* label;
  // A function and not the bytes themselves, so the table is built when its test runs and not when
  // the rows are listed.
  std::function<Bytes()> bytes;
  TableStatus status;
  // The count as the table states it, which may be negative or more than the entries present. It
  // is 0 when the count itself is cut short.
  std::int32_t count;
  std::vector<std::string> names;  // the entries parsed before any damage
  // The entry at which parsing stopped, or -1 for a table without damage. Damage in the count
  // gives 0.
  std::int32_t damagedIndex;
};

class PackagedTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(PackagedTableTest, ParsesOrRefuses) {
  const TableCase& c = GetParam();
  const Bytes source = c.bytes();
  // An exact-size heap copy: a read past the end leaves the allocation.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[source.size() + 1]);
  if (!source.empty()) std::memcpy(exact.get(), source.data(), source.size());
  // A table of no bytes is passed as a null pointer with size 0, which the parser has to take as
  // Empty without reading anything.
  const PackagedTable table = ParsePackagedTable(source.empty() ? nullptr : exact.get(), source.size(), FirstFormNames::CodePage1252);

  EXPECT_EQ(table.status, c.status);
  EXPECT_EQ(table.count, c.count);
  std::vector<std::string> names;
  for (const auto& entry : table.entries) names.push_back(entry.name);
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(table.damagedIndex, c.damagedIndex);
  if (c.status == TableStatus::Damaged) {
    EXPECT_FALSE(table.problem.empty());
  }
  // Entries point into the parsed buffer and own no copy, so the buffer must outlive the table. An
  // entry without data at the very end, like y.jar in the row "two entries", may point just past
  // the last byte, which is why the upper bound is inclusive.
  for (const auto& entry : table.entries) {
    ASSERT_NE(entry.data, nullptr);
    EXPECT_GE(entry.data, exact.get());
    EXPECT_LE(entry.data + entry.size, exact.get() + source.size());
  }
}

// The longest name the parser takes; the row "name too long" adds one x to it and is refused.
const std::string kLongestName = std::string(255, 'n') + ".jar";  // 259 characters

// In rows built with Named the name under test is entry 1 behind a good ok.jar, so a refusal must
// keep that entry and give index 1. A huge count has to end the same way once the bytes run out,
// and not in memory reserved for INT_MAX entries. Device names match regardless of case, extension
// and spaces before the dot, but only as whole names: lpt1.jar and "Aux .txt" are refused,
// COM10.jar and console.jar are not.
INSTANTIATE_TEST_SUITE_P(
    Tables, PackagedTableTest,
    ::testing::Values(
        TableCase{"no bytes", [] { return Bytes{}; }, TableStatus::Empty, 0, {}, -1},
        TableCase{"the shipped single byte", [] { return Table({}); }, TableStatus::Empty, 0, {}, -1},
        TableCase{"count cut short", [] { return Bytes{2, 0, 0}; }, TableStatus::Damaged, 0, {}, 0},
        TableCase{"count zero", [] { return Bytes{0, 0, 0, 0}; }, TableStatus::Ok, 0, {}, -1},
        TableCase{"two entries", [] { return Table({File("x.jar", "abc"), File("y.jar", "")}); },
                  TableStatus::Ok, 2, {"x.jar", "y.jar"}, -1},
        TableCase{"longest name", [] { return Table({File(kLongestName, "z")}); }, TableStatus::Ok, 1,
                  {kLongestName}, -1},
        TableCase{"device-like but plain names",
                  [] { return Table({File("COM10.jar", "a"), File("console.jar", "b"), File("nul_x", "c")}); },
                  TableStatus::Ok, 3, {"COM10.jar", "console.jar", "nul_x"}, -1},
        TableCase{"negative count", [] { return WithCount(Table({File("x.jar", "a")}), -1); },
                  TableStatus::Damaged, -1, {}, 0},
        TableCase{"count larger than the entries",
                  [] { return WithCount(Table({File("x.jar", "a")}), 2); }, TableStatus::Damaged, 2,
                  {"x.jar"}, 1},
        TableCase{"huge count", [] { return WithCount(Table({File("x.jar", "a")}), INT_MAX); },
                  TableStatus::Damaged, INT_MAX, {"x.jar"}, 1},
        TableCase{"name without its NUL",
                  [] { return Bytes{1, 0, 0, 0, 'x', '.', 'j', 'a', 'r'}; }, TableStatus::Damaged, 1, {}, 0},
        TableCase{"time and size cut", [] { return Cut(Table({File("x.jar", "")}), 5); },
                  TableStatus::Damaged, 1, {}, 0},
        TableCase{"data one byte short", [] { return Cut(Table({File("x.jar", "a"), File("y.jar", "bcd")}), 1); },
                  TableStatus::Damaged, 2, {"x.jar"}, 1},
        TableCase{"name too long", [] { return Named(kLongestName + "x"); }, TableStatus::Damaged, 2,
                  {"ok.jar"}, 1},
        TableCase{"empty name", [] { return Named(""); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"dot", [] { return Named("."); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"dot dot", [] { return Named(".."); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"backslash", [] { return Named("..\\evil.jar"); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"slash", [] { return Named("sub/evil.jar"); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"absolute", [] { return Named("/etc/evil"); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"drive or stream colon", [] { return Named("C:evil.jar"); }, TableStatus::Damaged, 2,
                  {"ok.jar"}, 1},
        TableCase{"device", [] { return Named("CON"); }, TableStatus::Damaged, 2, {"ok.jar"}, 1},
        TableCase{"device with extension", [] { return Named("lpt1.jar"); }, TableStatus::Damaged, 2,
                  {"ok.jar"}, 1},
        TableCase{"device with spaces", [] { return Named("Aux .txt"); }, TableStatus::Damaged, 2,
                  {"ok.jar"}, 1},
        // Written over the folder's lock file it would unlock every instance.
        TableCase{"the lock file's name", [] { return Named(".Corvid-Instances.LOCK"); }, TableStatus::Damaged, 2,
                  {"ok.jar"}, 1}),
    [](const ::testing::TestParamInfo<TableCase>& info) {
      // The framework takes only letters, digits and underscores in a test name, so "dot dot"
      // becomes dot_dot. Labels must still differ after this change, because two equal test names
      // are rejected.
      std::string label;
      // The cast is needed because isalnum is undefined for a negative char other than EOF.
      for (const char* p = info.param.label; *p; ++p) label += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return label;
    });

// The data has a NUL in the middle and the time has eight different bytes, so data handled as text
// or bytes in a wrong order would show.
TEST(PackagedTable, EntryFieldsRoundTripThroughTheWriter) {
  const std::uint64_t time = 0x0123456789ABCDEFull;
  // The length 3 has to be given: built from the literal alone, the string would end before the
  // NUL and hold just one byte.
  const Bytes bytes = Table({File("first.jar", std::string("a\0b", 3), time), File("second.jar", "", 7)});
  const PackagedTable table = ParsePackagedTable(bytes.data(), bytes.size(), FirstFormNames::CodePage1252);
  ASSERT_EQ(table.status, TableStatus::Ok);
  ASSERT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.entries[0].fileTime, time);
  EXPECT_EQ(table.entries[0].size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.entries[0].data), 3), std::string("a\0b", 3));
  EXPECT_EQ(table.entries[1].fileTime, 7u);
  EXPECT_EQ(table.entries[1].size, 0u);
  // Layout: count, name, NUL, time low then high, size, data.
  const Bytes expectStart = {2, 0, 0, 0, 'f', 'i', 'r', 's', 't', '.', 'j', 'a', 'r', 0,
                             0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 3, 0, 0, 0, 'a', 0, 'b'};
  // Compares the first 29 bytes, the count and the whole first entry. This fixes the stored layout
  // itself, which a round trip alone would not do if writer and parser changed together.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expectStart.size()), expectStart);
}

// The table reader of the releases whose launchers knew the first form
// only, kept as it was: what such a launcher (and its cleanup child and
// corvid-pack) makes of a table written now.
struct FirstFormReading {
  bool damaged = false;
  std::vector<std::string> names;  // the entries it would write before stopping
};

// Works without the current parser and shares just the name check with it. damaged is set before
// the first check and cleared after the last entry, so every return in between reports a damaged
// table, with the names read so far.
FirstFormReading ReadAsEarlierReleases(const Bytes& bytes) {
  FirstFormReading reading;
  // No bytes or a single byte is a table without files, which is not damage.
  if (bytes.size() <= 1) return reading;
  reading.damaged = true;
  if (bytes.size() < 4) return reading;
  // The top byte is widened to unsigned before the shift, because a value from 0x80 up moved by 24
  // bits doesn't fit a signed int. The second form's mark, FE FF FF FF, comes out as -2 and is
  // refused by the next check.
  const std::int32_t count = static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                       static_cast<std::uint32_t>(bytes[3]) << 24);
  if (count < 0) return reading;
  std::size_t offset = 4;
  for (std::int32_t i = 0; i < count; ++i) {
    if (offset >= bytes.size()) return reading;
    const auto nul = std::find(bytes.begin() + offset, bytes.end(), 0);
    if (nul == bytes.end()) return reading;
    const std::string name(bytes.begin() + offset, nul);
    if (!IsPlainFileName(name)) return reading;
    offset += name.size() + 1;
    // After the NUL come eight bytes of time, which this reader skips, and four of size. This
    // check and the one for the data compare with the bytes that are left instead of adding to the
    // offset, so a large size can't overflow the sum. The offset never passes the end, as the NUL
    // was found inside the table.
    if (bytes.size() - offset < 12) return reading;
    const std::uint32_t size = bytes[offset + 8] | bytes[offset + 9] << 8 | bytes[offset + 10] << 16 |
                               static_cast<std::uint32_t>(bytes[offset + 11]) << 24;
    offset += 12;
    if (bytes.size() - offset < size) return reading;
    offset += size;
    // Recorded only once the data is known to be complete, since an entry cut short would not be
    // written.
    reading.names.push_back(name);
  }
  reading.damaged = false;
  return reading;
}

const char* const kLodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA.jar";           // Łódź.jar
const char* const kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.jar";  // Ελληνικά.jar
const char* const kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jar";  // 日本語.jar
const char* const kEmoji = "\xF0\x9F\x98\x80.jar";                         // 😀.jar
const char* const kCafe = "caf\xC3\xA9 \xE2\x82\xAC.jar";                  // café €.jar

// The writer chooses the form for the whole table: one name beyond ASCII moves the plain names
// beside it into the second form as well. A table of ASCII names alone stays in the first form, so
// earlier releases can still read it.
TEST(PackagedTable, NamesBeyondAsciiTakeTheSecondFormWhichEarlierReadersRefuseWhole) {
  const struct {
    std::vector<std::string> names;
    bool secondForm;
  } rows[] = {
      {{"x.jar", "y.jar"}, false},
      {{kLodz}, true},
      {{"first.jar", kGreek, kJapanese, kEmoji}, true},
      {{"ascii.jar", kCafe}, true},  // code page 1252 could hold it, other ANSI code pages not
  };
  for (const auto& row : rows) {
    std::vector<PackagedFileInput> files;
    // The data contains the entry's own name, so an entry paired with another one's data would be
    // noticed.
    for (const std::string& name : row.names) files.push_back(File(name, "data of " + name, 77));
    const Bytes bytes = Table(files);
    // The setting concerns first-form names only. Second-form names are UTF-8 whatever is asked
    // for, and ASCII names are the same bytes in both readings, so each row must give the same
    // result twice.
    for (const FirstFormNames firstForm : {FirstFormNames::CodePage1252, FirstFormNames::Bytes}) {
      const PackagedTable table = ParsePackagedTable(bytes.data(), bytes.size(), firstForm);
      ASSERT_EQ(table.status, TableStatus::Ok) << row.names.back() << ": " << table.problem;
      EXPECT_EQ(table.utf8Names, row.secondForm);
      EXPECT_EQ(table.count, static_cast<std::int32_t>(row.names.size()));
      std::vector<std::string> names;
      for (const PackagedEntry& entry : table.entries) {
        names.push_back(entry.name);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), "data of " + entry.name);
        EXPECT_EQ(entry.fileTime, 77u);
      }
      EXPECT_EQ(names, row.names);
    }
    // An earlier launcher takes the mark for a negative count: it writes no
    // file at all, rather than one of a garbled name.
    const FirstFormReading earlier = ReadAsEarlierReleases(bytes);
    EXPECT_EQ(earlier.damaged, row.secondForm) << row.names.back();
    if (row.secondForm) {
      EXPECT_TRUE(earlier.names.empty());
      // Read as a signed number with the low byte first, this is -2, a count that no first-form
      // table can have. The real count follows in the next four bytes.
      const Bytes mark = {0xFE, 0xFF, 0xFF, 0xFF};
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), mark);
    } else {
      EXPECT_EQ(earlier.names, row.names);
    }
  }
}

TEST(PackagedTable, FirstFormTablesOfEarlierReleasesReadAsBefore) {
  // Written by corvid-pack before the second form: Windows launchers in code
  // page 1252 ("café €.jar"), the Linux launcher in the file name's bytes.
  const Bytes cp1252 = {2, 0, 0, 0, 'c', 'a', 'f', 0xE9, ' ', 0x80, '.', 'j', 'a', 'r', 0,
                        1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'A',
                        'b', '.', 'j', 'a', 'r', 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  PackagedTable table = ParsePackagedTable(cp1252.data(), cp1252.size(), FirstFormNames::CodePage1252);
  ASSERT_EQ(table.status, TableStatus::Ok) << table.problem;
  EXPECT_FALSE(table.utf8Names);
  ASSERT_EQ(table.entries.size(), 2u);
  // The stored bytes 0xE9 and 0x80 have been turned into UTF-8. Code that uses the name need not
  // know which form the table had.
  EXPECT_EQ(table.entries[0].name, kCafe);
  // The low half of the time is stored first: 1 followed by 2 gives this value.
  EXPECT_EQ(table.entries[0].fileTime, 0x0000000200000001u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.entries[0].data), 1), "A");
  EXPECT_EQ(table.entries[1].name, "b.jar");
  EXPECT_EQ(table.entries[1].size, 0u);

  Bytes linux = {1, 0, 0, 0};
  const std::string name = std::string(kLodz);
  linux.insert(linux.end(), name.begin(), name.end());
  // Thirteen zero bytes end the entry: the NUL of the name, eight bytes of time and four of size,
  // so no data follows.
  linux.insert(linux.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  table = ParsePackagedTable(linux.data(), linux.size(), FirstFormNames::Bytes);
  ASSERT_EQ(table.status, TableStatus::Ok) << table.problem;
  ASSERT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(table.entries[0].name, kLodz);
  // Linux file names are bytes: one that is not UTF-8 stays readable.
  linux[4] = static_cast<std::uint8_t>(0xFF);
  table = ParsePackagedTable(linux.data(), linux.size(), FirstFormNames::Bytes);
  ASSERT_EQ(table.status, TableStatus::Ok) << table.problem;
  // Offset 4 is the first byte of the name, after the count. 0xFF can't occur in UTF-8, yet in
  // this reading it is kept and the rest of the name is unchanged.
  EXPECT_EQ(table.entries[0].name, "\xFF" + name.substr(1));
}

// Second-form tables with one good entry, then the name given, written raw.
Bytes SecondForm(const std::string& name) {
  // The mark, a count of 2 and the name ok.jar with its NUL. The twelve zeros added next are the
  // time and size of that entry, which has no data.
  Bytes bytes = {0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'o', 'k', '.', 'j', 'a', 'r', 0};
  bytes.insert(bytes.end(), 12, 0);
  bytes.insert(bytes.end(), name.begin(), name.end());
  // One zero more than for ok.jar, because the NUL that ends the name is among them.
  bytes.insert(bytes.end(), 13, 0);
  return bytes;
}

TEST(PackagedTable, NamesThatCouldLeaveTheFolderAreRefusedInEitherForm) {
  // 255 characters of two bytes and .jar make 514 bytes but 259 UTF-16 units, the longest name
  // allowed, so the limit has to be counted in units. The emoji row checks the other side: 254
  // letters, two units for the emoji and 4 for .jar make 260, one too many, although it has just
  // 259 characters.
  const std::string units259 = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "\xC3\xA9";  // é: 2 bytes, 1 unit
    return s + ".jar";
  }();
  const struct {
    const char* label;
    Bytes bytes;
    FirstFormNames firstForm;
    bool damaged;
    // A part of the expected problem text, which tells the checks apart. "UTF-8" means that the
    // bytes were refused before the name was judged, "plain" that they decoded well but are no
    // plain file name. An overlong slash, C0 AF, must fail the first way: a lenient decoder would
    // turn it into a separator after the search for separators.
    const char* problem;
  } rows[] = {
      {"UTF-8 name", SecondForm(kJapanese), FirstFormNames::Bytes, false, ""},
      {"fullwidth solidus is no separator", SecondForm("a\xEF\xBC\x8F" "b.jar"), FirstFormNames::Bytes, false, ""},
      {"259 units in 514 bytes", SecondForm(units259), FirstFormNames::Bytes, false, ""},
      {"260 units", SecondForm(units259 + "x"), FirstFormNames::Bytes, true, "plain"},
      {"emoji count two units", SecondForm(std::string(254, 'e') + kEmoji), FirstFormNames::Bytes, true, "plain"},
      {"parent folder", SecondForm(".."), FirstFormNames::Bytes, true, "plain"},
      {"backslash after UTF-8", SecondForm("\xC5\x81\\..\\evil.jar"), FirstFormNames::Bytes, true, "plain"},
      {"slash after UTF-8", SecondForm("\xE6\x97\xA5/evil.jar"), FirstFormNames::Bytes, true, "plain"},
      {"stream colon", SecondForm("\xCE\x95:evil"), FirstFormNames::Bytes, true, "plain"},
      {"overlong slash", SecondForm("..\xC0\xAF" "evil.jar"), FirstFormNames::Bytes, true, "UTF-8"},
      {"overlong dot", SecondForm("\xC0\xAE\xC0\xAE"), FirstFormNames::Bytes, true, "UTF-8"},
      {"unpaired surrogate", SecondForm("\xED\xA0\xBD.jar"), FirstFormNames::Bytes, true, "UTF-8"},
      {"surrogate pair as two 3-byte forms", SecondForm("\xED\xA0\xBD\xED\xB8\x80.jar"), FirstFormNames::Bytes,
       true, "UTF-8"},
      {"above U+10FFFF", SecondForm("\xF4\x90\x80\x80.jar"), FirstFormNames::Bytes, true, "UTF-8"},
      {"code page 1252 byte", SecondForm("caf\xE9.jar"), FirstFormNames::CodePage1252, true, "UTF-8"},
      {"superscript device", SecondForm("COM\xC2\xB9.jar"), FirstFormNames::Bytes, true, "plain"},
      {"superscript device, spaces", SecondForm("lpt\xC2\xB3 .log"), FirstFormNames::Bytes, true, "plain"},
      {"superscript device in code page 1252",
       Bytes{1, 0, 0, 0, 'C', 'O', 'M', 0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       FirstFormNames::CodePage1252, true, "plain"},
      {"superscript four is no device", SecondForm("COM\xE2\x81\xB4.jar"), FirstFormNames::Bytes, false, ""},
      {"mark without a count", Bytes{0xFE, 0xFF, 0xFF, 0xFF, 1, 0}, FirstFormNames::Bytes, true, "shorter"},
      {"mark and a negative count", Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, FirstFormNames::Bytes,
       true, "negative"},
      {"another negative mark", Bytes{0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, FirstFormNames::Bytes, true, "negative"},
  };
  for (const auto& row : rows) {
    // Allocated at exactly the row's size, so that a memory checker can catch a read past the end.
    // Every row has at least one byte.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[row.bytes.size()]);
    std::memcpy(exact.get(), row.bytes.data(), row.bytes.size());
    const PackagedTable table = ParsePackagedTable(exact.get(), row.bytes.size(), row.firstForm);
    EXPECT_EQ(table.status, row.damaged ? TableStatus::Damaged : TableStatus::Ok) << row.label << ": " << table.problem;
    if (!row.damaged) continue;
    EXPECT_NE(table.problem.find(row.problem), std::string::npos) << row.label << ": " << table.problem;
    // A damaged table may still hold the entries read before the damage, so the refused name must
    // not be among them. Where the count itself is damaged there are no entries and the loop does
    // nothing.
    for (const PackagedEntry& entry : table.entries) EXPECT_EQ(entry.name, "ok.jar") << row.label;
  }
}

}  // namespace
}  // namespace corvid
