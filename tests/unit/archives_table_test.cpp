// The packaged-file table parser: good tables and damaged ones, each parsed
// from a buffer of exactly its own size.
#include <gtest/gtest.h>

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

Bytes WithCount(Bytes bytes, std::int32_t count) {
  const auto u = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// A table with one entry whose name is written as given, bypassing nothing:
// the writer stores any name, the parser must refuse it.
Bytes Named(const std::string& name) { return Table({File("ok.jar", "1"), File(name, "22")}); }

struct TableCase {
  const char* label;
  std::function<Bytes()> bytes;
  TableStatus status;
  std::int32_t count;
  std::vector<std::string> names;  // the entries parsed before any damage
  std::int32_t damagedIndex;
};

class PackagedTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(PackagedTableTest, ParsesOrRefuses) {
  const TableCase& c = GetParam();
  const Bytes source = c.bytes();
  // An exact-size heap copy: a read past the end leaves the allocation.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[source.size() + 1]);
  if (!source.empty()) std::memcpy(exact.get(), source.data(), source.size());
  const PackagedTable table = ParsePackagedTable(source.empty() ? nullptr : exact.get(), source.size());

  EXPECT_EQ(table.status, c.status);
  EXPECT_EQ(table.count, c.count);
  std::vector<std::string> names;
  for (const auto& entry : table.entries) names.push_back(entry.name);
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(table.damagedIndex, c.damagedIndex);
  if (c.status == TableStatus::Damaged) {
    EXPECT_FALSE(table.problem.empty());
  }
  for (const auto& entry : table.entries) {
    ASSERT_NE(entry.data, nullptr);
    EXPECT_GE(entry.data, exact.get());
    EXPECT_LE(entry.data + entry.size, exact.get() + source.size());
  }
}

const std::string kLongestName = std::string(255, 'n') + ".jar";  // 259 characters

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
      std::string label;
      for (const char* p = info.param.label; *p; ++p) label += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return label;
    });

TEST(PackagedTable, EntryFieldsRoundTripThroughTheWriter) {
  const std::uint64_t time = 0x0123456789ABCDEFull;
  const Bytes bytes = Table({File("first.jar", std::string("a\0b", 3), time), File("second.jar", "", 7)});
  const PackagedTable table = ParsePackagedTable(bytes.data(), bytes.size());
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
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expectStart.size()), expectStart);
}

}  // namespace
}  // namespace corvid
