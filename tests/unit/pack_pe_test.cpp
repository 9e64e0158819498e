/*
 * Tests the reader of PE images and the writer that replaces their resources, using small
 * executables built in memory. The usual path is to fill a Fixture, build its bytes, overwrite
 * single header fields where damage is wanted, and parse; the writer's tests pass the parsed image
 * to ReplaceResources and parse the output again. A refusal is a false result plus an error text,
 * in which the tests look for a telling fragment. The expected numbers rest on the fixture's
 * layout: headers up to file offset 0x200, the first section at address 0x1000, then steps of
 * 0x1000 in memory and 0x200 in the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pe_resources.h"
#include "tests/unit/pack_fixtures.h"

namespace corvid::pack::pe {
namespace {

using namespace fixture;

// .text, then the resources, then .reloc: the resource section is not last.
Fixture MiddleResources(bool plus) {
  Fixture f;
  f.plus = plus;
  // The tree needs the address its section is loaded at, because its data entries hold image
  // addresses and not tree offsets. Each section here fits in 0x1000 bytes, so they land at
  // 0x1000, 0x2000 and 0x3000; a .text beyond 0x1000 bytes would make the 0x2000 wrong.
  f.sections = {{".text", Bytes(0x300, 0xC3)},
                {".rsrc", BuildResourceTree(SampleResources(), 0x2000)},
                {".reloc", Bytes(0x40, 0x11)}};
  f.resourceSection = 1;
  f.trailing = Bytes(100, 0x5A);
  f.symbolTable = true;
  return f;
}

// Resources are read only from an image whose headers were accepted, so error holds the text of
// whichever step refused.
bool Parse(const Bytes& file, Image& image, std::vector<Resource>& resources, std::string& error) {
  return ParseImage(file, image, error) && ReadResources(image, resources, error);
}

bool SameResources(const std::vector<Resource>& a, const std::vector<Resource>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
        a[i].data != b[i].data)
      return false;
  }
  return true;
}

TEST(PackPe, ResourceTreeOfOneEntryHasTheDocumentedLayout) {
  const Bytes tree = BuildResourceTree({Make(kTypeRcData, 16000, {0xAB})}, 0x5000);
  // Three directories of 16 + 8 bytes fill 0x00 to 0x48, the 16-byte data entry ends at 0x58, and
  // the single data byte is padded to 0x60. Whatever is not set below must be zero.
  Bytes expected(0x60, 0);
  // Writes a directory with one id entry: the count of id entries is at 14, the entry itself at
  // 16. A target with the top bit set leads to another directory, as 0x80000018 does to 0x18;
  // without it, as with 0x48, it leads to a data entry.
  auto dir = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
    Put16(expected, at + 14, 1);
    Put32(expected, at + 16, id);
    Put32(expected, at + 20, target);
  };
  dir(0x00, 10, 0x80000018);
  dir(0x18, 16000, 0x80000030);
  dir(0x30, 1033, 0x48);
  Put32(expected, 0x48, 0x5058);  // data RVA
  Put32(expected, 0x4C, 1);
  expected[0x58] = 0xAB;
  EXPECT_EQ(tree, expected);
}

TEST(PackPe, ResourcesRoundTripWithNamedEntriesFirstInEitherFormat) {
  for (const bool plus : {false, true}) {
    const Bytes file = MiddleResources(plus).Build();
    Image image;
    std::vector<Resource> read;
    std::string error;
    ASSERT_TRUE(Parse(file, image, read, error)) << error;
    EXPECT_EQ(image.pe32Plus, plus);
    ASSERT_EQ(read.size(), 6u);
    // Named types sorted without regard to case, then ids ascending; languages ascending.
    EXPECT_EQ(read[0].type.name, u"alpha");
    // Comparing plain code units would put Zeta first, since 'Z' is 0x5A and 'a' is 0x61.
    EXPECT_EQ(read[1].type.name, u"Zeta");
    EXPECT_EQ(read[1].data, (Bytes{9, 9, 9}));
    EXPECT_TRUE(read[2].type.IsId(kTypeString));
    EXPECT_EQ(read[2].language, 1031);
    EXPECT_EQ(read[3].language, 1033);
    EXPECT_TRUE(read[4].type.IsId(kTypeRcData));
    EXPECT_TRUE(read[5].type.IsId(kTypeMessageTable));
    EXPECT_EQ(read[5].data, Bytes(52, 7));
  }
}

TEST(PackPe, EveryTruncationOfTheImageIsRefused) {
  Fixture f = MiddleResources(false);
  // Trailing bytes belong to no section, so a file cut within them would still parse. Without them
  // the file ends with the raw data of .reloc, and losing even its last byte leaves that section
  // running past the end.
  f.trailing.clear();
  f.symbolTable = false;
  const Bytes file = f.Build();
  for (std::size_t length = 0; length < file.size(); ++length) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    Image image;
    std::vector<Resource> read;
    // Declared inside the loop so that a text left by an earlier length cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(Parse(cut, image, read, error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

TEST(PackPe, DamagedHeadersAreRefused) {
  struct Case {
    std::size_t at;
    std::uint32_t value;
    const char* message;
  };
  const Fixture f = MiddleResources(false);
  // Each row spoils one field: 0x5A4E is one above the MZ mark, 0x10C one above the PE32 magic
  // 0x10B, 0x300 is no power of two, and 17 exceeds the 16 directories of the format. The last row
  // moves the raw offset, at 20 in the second 40-byte section header, far beyond the file.
  const std::vector<Case> cases = {
      {0, 0x5A4E, "no MZ header"},
      {0x3C, 0xFFFFFF00, "no PE signature"},
      {kOptional, 0x10C, "unknown magic"},
      {kOptional + 36, 0x300, "alignment"},
      {kOptional + 92, 17, "data directory"},
      {kCoff + 16, 0x8, "too short"},
      {kCoff + 2, 60, "section table"},
      {f.SectionTable() + 40 + 20, 0x7FFF0000, "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    Bytes file = f.Build();
    // These fields are 16 bits wide. A 32-bit write would also change the field behind them, such
    // as the time stamp after the section count, so a new row for a 16-bit field must be listed
    // here.
    if (c.at == 0 || c.at == kCoff + 2 || c.at == kCoff + 16 || c.at == kOptional) {
      Put16(file, c.at, c.value);
    } else {
      Put32(file, c.at, c.value);
    }
    Image image;
    std::string error;
    EXPECT_FALSE(ParseImage(file, image, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(PackPe, DamagedResourceTreesAreRefusedWithoutReadingOutside) {
  // Offsets into the tree of the single-entry layout above.
  struct Case {
    std::size_t at;
    std::uint32_t value;
    bool sixteen;
    const char* message;
  };
  // The root has its entry count at 0x0E, the entry's id at 0x10 and its target at 0x14. The
  // targets of the next two levels are at 0x18 + 20 = 0x2C and 0x30 + 20 = 0x44, and the data
  // entry keeps address and size at 0x48 and 0x4C. The top bit set at 0x10 turns the id into the
  // offset of a name string.
  const std::vector<Case> cases = {
      {0x0E, 0xFFFF, true, "entries run past"},
      {0x14, 0x80007FF0, false, "directory lies outside"},
      {0x14, 0x00000018, false, "points at data"},
      {0x2C, 0x80000000, false, "points at another directory"},  // name level back to the root
      {0x44, 0x80000018, false, "points at another directory"},
      {0x44, 0x7FF0, false, "data entry lies outside"},
      {0x48, 0x00900000, false, "outside the file's sections"},
      {0x4C, 0x00100000, false, "outside the file's sections"},
      {0x10, 0x80007FF0, false, "resource name lies outside"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.sections = {{".text", Bytes(16, 1)}, {".rsrc", BuildResourceTree({Make(kTypeRcData, 16000, {1})}, 0x2000)}};
    f.resourceSection = 1;
    Bytes file = f.Build();
    // The headers take 0x200 bytes and the 16 bytes of .text are padded to another 0x200. A .text
    // of more than 0x200 bytes would shift the tree.
    const std::size_t tree = 0x400;
    if (c.sixteen) {
      Put16(file, tree + c.at, c.value);
    } else {
      Put32(file, tree + c.at, c.value);
    }
    Image image;
    std::vector<Resource> read;
    std::string error;
    EXPECT_FALSE(Parse(file, image, read, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.message << ": " << error;
  }
}

TEST(PackPe, SharedSubtreesCannotMultiplyTheEntriesRead) {
  // Every type entry points at one name table, whose entries all point at one
  // empty language table: 65535 x 65535 visits from about a megabyte.
  constexpr std::uint32_t kFan = 0xFFFF;
  // A directory takes 16 bytes plus 8 per entry, so the name table starts at 16 + 8 * 65535 =
  // 524296 and the language table at twice that. The last 16 bytes stay zero, which makes a
  // directory without entries.
  constexpr std::uint32_t kNames = 16 + 8 * kFan;
  constexpr std::uint32_t kLanguages = 2 * kNames;
  Bytes tree(kLanguages + 16, 0);
  for (const std::uint32_t table : {0u, kNames}) {
    Put16(tree, table + 14, kFan);
    for (std::uint32_t i = 0; i < kFan; ++i) {
      Put32(tree, table + 16 + 8 * i, i + 1);
      Put32(tree, table + 20 + 8 * i, 0x80000000u | (table == 0 ? kNames : kLanguages));
    }
  }
  Fixture f;
  f.sections = {{".text", Bytes(16, 1)}, {".rsrc", tree}};
  f.resourceSection = 1;
  Image image;
  std::vector<Resource> read;
  std::string error;
  // This walk never reaches a resource, so a limit on the resources found would not end it; the
  // entries visited have to count.
  EXPECT_FALSE(Parse(f.Build(), image, read, error));
  EXPECT_NE(error.find("more entries than a launcher can hold"), std::string::npos) << error;
}

TEST(PackPe, AnImageWithoutAResourceDirectoryEntryIsRefused) {
  Fixture f;
  f.sections = {{".text", Bytes(16, 1)}};
  Bytes file = f.Build();
  // The resource directory has index 2 and so falls outside. Parsing still succeeds, and it is the
  // writer that refuses.
  Put32(file, kOptional + 92, 2);  // only the export and import directories
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error)) << error;
  Bytes out;
  std::vector<std::string> notes;
  EXPECT_FALSE(ReplaceResources(image, {}, out, notes, error));
  EXPECT_NE(error.find("no resource entry"), std::string::npos) << error;
}

TEST(PackPe, NewTreeBecomesALastSectionAndTheSymbolTableMovesBehindIt) {
  for (const bool plus : {false, true}) {
    const Fixture f = MiddleResources(plus);
    const Bytes file = f.Build();
    Image image;
    std::string error;
    ASSERT_TRUE(ParseImage(file, image, error));
    std::vector<Resource> resources = {Make(kTypeRcData, 16000, Bytes(3000, 0x42)), Make(kTypeIcon, 1, {5})};
    Bytes out;
    std::vector<std::string> notes;
    ASSERT_TRUE(ReplaceResources(image, resources, out, notes, error)) << error;
    EXPECT_TRUE(notes.empty());

    Image packed;
    std::vector<Resource> read;
    ASSERT_TRUE(Parse(out, packed, read, error)) << error;
    ASSERT_EQ(packed.sections.size(), 4u);
    const Section& added = packed.sections[3];
    EXPECT_EQ(std::string(added.name), ".rsrc");
    EXPECT_EQ(added.virtualAddress, 0x4000u);
    const std::size_t sectionsEnd = file.size() - f.trailing.size();
    EXPECT_EQ(added.rawOffset, sectionsEnd);
    EXPECT_EQ(added.rawSize % kFileAlign, 0u);
    EXPECT_EQ(packed.Directory(kDirResource).address, 0x4000u);
    EXPECT_EQ(packed.Directory(kDirResource).size, added.virtualSize);
    // The image size is the end of the last section rounded up to the section alignment: a tree of
    // just over 3000 bytes gives 0x5000. Offsets 56 and 64 are the same in both header formats.
    EXPECT_EQ(Get32(out, kOptional + 56), 0x4000u + (added.virtualSize + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
    EXPECT_EQ(Get32(out, kOptional + 64), ComputeChecksum(out, kOptional + 64));
    EXPECT_TRUE(SameResources(read, {Make(kTypeIcon, 1, {5}), Make(kTypeRcData, 16000, Bytes(3000, 0x42))}));
    // The old sections are untouched; the trailing bytes follow the new one.
    EXPECT_TRUE(std::equal(file.begin() + 0x200, file.begin() + static_cast<std::ptrdiff_t>(sectionsEnd),
                           out.begin() + 0x200));
    // The trailing bytes lie behind all sections, so the header's pointer to them must grow by
    // exactly the raw size inserted in front.
    const std::uint32_t symbols = Get32(out, kCoff + 8);
    EXPECT_EQ(symbols, added.rawOffset + added.rawSize);
    EXPECT_EQ(Bytes(out.begin() + symbols, out.end()), f.trailing);

    // Packing again reuses the last section: same layout, same bytes.
    Bytes again;
    // The resource section of packed is now its last one and can be rewritten in place. Without
    // that, each packing would add a section.
    ASSERT_TRUE(ReplaceResources(packed, resources, again, notes, error)) << error;
    EXPECT_EQ(again, out);
  }
}

TEST(PackPe, DebugDataBehindTheSectionsMovesWithItsPointer) {
  Fixture f = MiddleResources(false);
  Bytes file = f.Build();
  // A debug directory of one entry at the start of .text whose data is the
  // first 28 trailing bytes.
  const std::size_t sectionsEnd = file.size() - f.trailing.size();
  // Address 0x1000 is the start of .text, which is file offset 0x200, and 28 is the size of one
  // debug entry. Within the entry the data's size is at 16 and its file offset at 24.
  Put32(file, f.DirectoryAt(kDirDebug), 0x1000);
  Put32(file, f.DirectoryAt(kDirDebug) + 4, 28);
  Put32(file, 0x200 + 16, 28);
  Put32(file, 0x200 + 24, static_cast<std::uint32_t>(sectionsEnd));
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error));
  Bytes out;
  std::vector<std::string> notes;
  ASSERT_TRUE(ReplaceResources(image, {Make(kTypeRcData, 16000, {0})}, out, notes, error)) << error;
  const std::uint32_t moved = Get32(out, 0x200 + 24);
  EXPECT_EQ(moved, Get32(out, kCoff + 8));
  EXPECT_NE(moved, sectionsEnd);
  EXPECT_TRUE(std::equal(out.begin() + moved, out.begin() + moved + 28, f.trailing.begin()));
}

TEST(PackPe, TheNewSectionFollowsTheLastOneInMemoryNotItsRawSize) {
  Fixture f;
  f.sections = {{".text", Bytes(16, 1)}, {".rsrc", BuildResourceTree({}, 0x2000)}, {".reloc", Bytes(0x1100, 4)}};
  f.resourceSection = 1;
  Bytes file = f.Build();
  // .reloc at 0x3000 needs 0x100 bytes in memory although its raw data is longer.
  Put32(file, f.SectionTable() + 2 * 40 + 8, 0x100);
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error)) << error;
  Bytes out;
  std::vector<std::string> notes;
  ASSERT_TRUE(ReplaceResources(image, {}, out, notes, error)) << error;
  Image packed;
  ASSERT_TRUE(ParseImage(out, packed, error)) << error;
  // 0x3000 + 0x100 rounds up to 0x4000. Going by the raw data would give 0x3000 + 0x1100 = 0x4100
  // and so 0x5000, with an unmapped page between the sections.
  EXPECT_EQ(packed.sections.back().virtualAddress, 0x4000u);
}

TEST(PackPe, ALastResourceSectionIsRewrittenInPlace) {
  Fixture f;
  f.sections = {{".text", Bytes(0x100, 0xC3)}, {".rsrc", BuildResourceTree(SampleResources(), 0x2000)}};
  f.resourceSection = 1;
  const Bytes file = f.Build();
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error));
  Bytes out;
  std::vector<std::string> notes;
  ASSERT_TRUE(ReplaceResources(image, {Make(kTypeRcData, 16000, Bytes(5000, 1))}, out, notes, error)) << error;
  Image packed;
  std::vector<Resource> read;
  ASSERT_TRUE(Parse(out, packed, read, error)) << error;
  ASSERT_EQ(packed.sections.size(), 2u);
  EXPECT_EQ(packed.sections[1].virtualAddress, 0x2000u);
  EXPECT_EQ(packed.sections[1].rawOffset, 0x400u);
  EXPECT_EQ(out.size(), 0x400u + packed.sections[1].rawSize);
  EXPECT_EQ(Get32(out, kOptional + 56), 0x4000u);  // 0x2000 + a tree of just over 5000 bytes
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data, Bytes(5000, 1));
}

// A last resource section is only rewritten in place when nothing else
// lives in its bytes: the rewrite keeps the file up to its raw offset and
// no further, so data of another section or of the headers behind that
// offset would be lost (the reader accepts overlapping raw data).
TEST(PackPe, ALastResourceSectionSharingItsBytesIsNotRewrittenInPlace) {
  struct Case {
    const char* what;
    std::uint32_t textRawSize;     // 0: as built
    std::uint32_t rsrcRawOffset;   // 0: as built
    bool writable;
  };
  // As built: headers to 0x200, .text raw at 0x200 (0x200 bytes), .rsrc raw
  // at 0x400 (0x400 bytes, ending the file).
  const Case cases[] = {
      {"the raw data of .text runs through the resource section", 0x600, 0, true},
      {"the resource section's raw data starts inside the section table", 0, 0x100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.sections = {{".text", Bytes(0x200, 0xC3)}, {".rsrc", BuildResourceTree({Make(kTypeRcData, 1, Bytes(0x300, 7))}, 0x2000)}};
    f.resourceSection = 1;
    Bytes file = f.Build();
    // The tree's 0x58 bytes of structure and 0x300 bytes of data are padded to 0x400. The patched
    // values rest on this file size.
    ASSERT_EQ(file.size(), 0x800u);
    const std::size_t text = f.SectionTable(), rsrc = f.SectionTable() + 40;
    if (c.textRawSize != 0) Put32(file, text + 16, c.textRawSize);
    if (c.rsrcRawOffset != 0) {
      // Keeps the end of the section at 0x800 although it starts earlier: from 0x100 that makes
      // 0x700 bytes.
      Put32(file, rsrc + 16, 0x800 - c.rsrcRawOffset);
      Put32(file, rsrc + 20, c.rsrcRawOffset);
    }
    Image image;
    std::string error;
    ASSERT_TRUE(ParseImage(file, image, error)) << error;
    Bytes out;
    std::vector<std::string> notes;
    // Its tree is much smaller than the old one, so lack of room cannot be what keeps the old
    // section from being reused.
    const Resource small = Make(kTypeString, 65, {1, 0, 'x', 0});
    const bool written = ReplaceResources(image, {small}, out, notes, error);
    ASSERT_EQ(written, c.writable) << error;
    if (!written) {
      EXPECT_NE(error.find("no room for another section header"), std::string::npos) << error;
      continue;
    }
    Image packed;
    std::vector<Resource> read;
    ASSERT_TRUE(Parse(out, packed, read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, small.data);
    // Every byte of the old sections is where it was.
    ASSERT_GE(out.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 0x200, file.end(), out.begin() + 0x200));
    ASSERT_EQ(packed.sections.size(), 3u);
    EXPECT_EQ(packed.sections[2].rawOffset, 0x800u);
  }
}

TEST(PackPe, ACertificateIsDroppedWithANoteAndWhatFollowsItIsKept) {
  Fixture f = MiddleResources(false);
  f.certificate = Bytes(24, 0xCE);
  const Bytes file = f.Build();
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error));
  Bytes out;
  std::vector<std::string> notes;
  ASSERT_TRUE(ReplaceResources(image, {Make(kTypeRcData, 16000, {0})}, out, notes, error)) << error;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Authenticode"), std::string::npos);
  // Unlike the other directories, this one holds a file offset and not a memory address. Both
  // halves must be cleared, or the output would still announce a signature that was dropped.
  EXPECT_EQ(Get32(out, f.DirectoryAt(kDirCertificate)), 0u);
  EXPECT_EQ(Get32(out, f.DirectoryAt(kDirCertificate) + 4), 0u);
  const std::uint32_t symbols = Get32(out, kCoff + 8);
  EXPECT_EQ(Bytes(out.begin() + symbols, out.end()), f.trailing);

  // A certificate that claims to lie inside the sections is damage, not a signature.
  Bytes inside = file;
  // 0x300 lies in the raw data of .text, which starts at 0x200. The parser accepts this, and the
  // writer refuses it.
  Put32(inside, f.DirectoryAt(kDirCertificate), 0x300);
  ASSERT_TRUE(ParseImage(inside, image, error));
  EXPECT_FALSE(ReplaceResources(image, {}, out, notes, error));
  EXPECT_NE(error.find("certificate table"), std::string::npos);
}

TEST(PackPe, AFullSectionTableIsRefused) {
  Fixture f;
  // The 0x200 bytes of headers hold exactly five section headers.
  f.sections = {{".text", Bytes(16, 1)}, {".rsrc", BuildResourceTree({}, 0x2000)}, {".a", Bytes(16, 2)},
                {".b", Bytes(16, 3)}, {".reloc", Bytes(16, 4)}};
  // The resource section is not the last one, so a new tree needs a sixth header of 40 bytes.
  f.resourceSection = 1;
  const Bytes file = f.Build();
  Image image;
  std::string error;
  ASSERT_TRUE(ParseImage(file, image, error)) << error;
  Bytes out;
  std::vector<std::string> notes;
  EXPECT_FALSE(ReplaceResources(image, {}, out, notes, error));
  EXPECT_NE(error.find("no room for another section header"), std::string::npos) << error;
}

TEST(PackPe, ChecksumFoldsWordsSkipsItsFieldAndAddsTheLength) {
  // The field at offset 2 covers AA BB CC DD. The other little-endian words add up to 0x1234 +
  // 0xFFFF = 0x11233, folding the carry gives 0x1233 + 1 = 0x1234, and the length 8 is added last.
  EXPECT_EQ(ComputeChecksum({0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0xFF}, 2), 0x1234u + 8);
  // A field offset beyond the data skips nothing, and an odd last byte counts as a word with a
  // zero high byte: 0x0201 + 0x0003 = 0x0204.
  EXPECT_EQ(ComputeChecksum({0x01, 0x02, 0x03}, 100), 0x0204u + 3);
  EXPECT_EQ(ComputeChecksum({}, 0), 0u);
}

}  // namespace
}  // namespace corvid::pack::pe
