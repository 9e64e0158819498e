#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/bundle_format.h"
#include "pack/elf_bundle.h"

namespace corvid::pack::elf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An ELF file of size bytes whose section headers (shnum entries of 64 or
// 40 bytes) end the file, as a linker writes them.
Bytes ElfImage(bool wide, std::size_t size, std::uint16_t shnum = 4) {
  Bytes b(size, 0x90);
  std::memset(b.data(), 0, wide ? 64 : 52);
  std::memcpy(b.data(), "\x7F" "ELF", 4);
  b[4] = wide ? 2 : 1;
  b[5] = 1;
  const int word = wide ? 8 : 4;
  const std::size_t shentsize = wide ? 64 : 40;
  const std::uint64_t shoff = size - shnum * shentsize;
  for (int i = 0; i < word; ++i) b[24 + 2 * word + i] = static_cast<std::uint8_t>(shoff >> (8 * i));
  const std::size_t tail = 24 + 3 * word + 6;
  b[tail + 4] = static_cast<std::uint8_t>(shentsize);
  b[tail + 6] = static_cast<std::uint8_t>(shnum);
  return b;
}

Bytes WithBundle(Bytes image, std::uint32_t id, const std::string& text) {
  const Bytes bundle = bundle::BuildBundle(image.size(), {{id, text}}, {{16000, {0}}});
  image.insert(image.end(), bundle.begin(), bundle.end());
  return image;
}

TEST(PackElf, ImagesWithoutBundleReadAsUnconfigured) {
  for (const bool wide : {false, true}) {
    const Bytes file = ElfImage(wide, 4096);
    Launcher launcher;
    std::string error;
    ASSERT_TRUE(ReadLauncher(file, launcher, error)) << error;
    EXPECT_FALSE(launcher.hasBundle);
    EXPECT_EQ(launcher.imageSize, file.size());
  }
}

TEST(PackElf, ABundleIsReplacedNotAppendedAgain) {
  const Bytes image = ElfImage(true, 4096);
  const Bytes first = WithBundle(image, 1056, "-Xmx1g");
  Launcher launcher;
  std::string error;
  ASSERT_TRUE(ReadLauncher(first, launcher, error)) << error;
  EXPECT_TRUE(launcher.hasBundle);
  EXPECT_EQ(launcher.imageSize, image.size());
  EXPECT_EQ(launcher.strings.at(1056), "-Xmx1g");
  launcher.strings[1056] = "-Xmx2g";
  launcher.blocks[77] = {1, 2, 3};  // a block the tool doesn't know stays
  const Bytes second = WriteLauncher(first, launcher);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), second.begin()));
  Launcher again;
  ASSERT_TRUE(ReadLauncher(second, again, error)) << error;
  EXPECT_EQ(again.imageSize, image.size());
  EXPECT_EQ(again.strings.at(1056), "-Xmx2g");
  EXPECT_EQ(again.blocks.at(77), (Bytes{1, 2, 3}));
  EXPECT_EQ(WriteLauncher(second, again), second);
}

TEST(PackElf, TruncatedImagesAndDamagedBundlesAreRefused) {
  const Bytes image = ElfImage(true, 4096);
  const Bytes good = WithBundle(image, 1056, "x");
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  Bytes badTrailer = good;
  badTrailer[good.size() - 16] ^= 1;  // payload size
  Bytes badVersion = good;
  badVersion[image.size()] = 9;
  Bytes unknownClass = good;
  unknownClass[4] = 3;
  const Bytes cutImage(image.begin(), image.begin() + 2048);
  Bytes shortHeader(image.begin(), image.begin() + 40);
  const std::vector<Case> cases = {
      {"cut image with bundle", WithBundle(cutImage, 1056, "x"), "section headers run past"},
      {"cut image", cutImage, "section headers run past"},
      {"header only", shortHeader, "truncated inside its header"},
      {"trailer", badTrailer, "damaged configuration bundle"},
      {"version", badVersion, "damaged configuration bundle"},
      {"class", unknownClass, "unknown class"},
  };
  for (const Case& c : cases) {
    Launcher launcher;
    std::string error;
    EXPECT_FALSE(ReadLauncher(c.file, launcher, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace corvid::pack::elf
