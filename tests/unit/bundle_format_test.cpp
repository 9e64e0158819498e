/*
 * Round-trips made-up images through BuildBundle and FindBundle and pins the three answers a
 * search can give: Found, Missing and Damaged. A bundle sits directly behind the image and ends in
 * a trailer, so each test starts from plain image bytes, appends a bundle where it needs one and
 * searches the whole buffer. The damage test then changes single bytes of a good file, which ties
 * it to the exact byte layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/bundle_format.h"

namespace corvid::bundle {
namespace {

std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  return image;
}

std::vector<std::uint8_t> WithBundle(std::vector<std::uint8_t> image,
                                     const std::vector<std::pair<std::uint32_t, std::string>>& strings,
                                     const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& blocks) {
  // The image size is taken before the insert below makes the vector grow; view.imageSize must
  // give this number back.
  const auto bundle = BuildBundle(image.size(), strings, blocks);
  image.insert(image.end(), bundle.begin(), bundle.end());
  return image;
}

TEST(BundleFormat, RoundTripsStringsAndBlocks) {
  const std::string longText(100000, 'c');
  const auto file = WithBundle(Image(5000), {{1024, "0x00010003"}, {1072, longText}, {1184, ""}},
                               {{16000, {0}}, {7, {1, 2, 3}}});
  View view;
  std::string error;
  ASSERT_EQ(FindBundle(file.data(), file.size(), view, error), FindResult::Found) << error;
  EXPECT_EQ(view.imageSize, 5000u);
  const Entry* s = FindString(view, 1072);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->data), s->size), longText);
  ASSERT_NE(FindString(view, 1184), nullptr);
  EXPECT_EQ(FindString(view, 1184)->size, 0u);
  EXPECT_EQ(FindString(view, 9999), nullptr);
  const Entry* b = FindBlock(view, 7);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(b->data, b->data + b->size), (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_NE(FindBlock(view, 16000), nullptr);
  EXPECT_EQ(FindBlock(view, 16000)->size, 1u);
}

TEST(BundleFormat, FileWithoutTrailerHasNoBundle) {
  View view;
  std::string error;
  const auto image = Image(100);
  EXPECT_EQ(FindBundle(image.data(), image.size(), view, error), FindResult::Missing);
  // Three bytes are fewer than a trailer, so the search must not step back from the end to read
  // one.
  EXPECT_EQ(FindBundle(image.data(), 3, view, error), FindResult::Missing);
  EXPECT_EQ(FindBundle(nullptr, 0, view, error), FindResult::Missing);
}

TEST(BundleFormat, DamagedBundlesAreRefusedWithAReason) {
  const auto good = WithBundle(Image(64), {{1024, "abc"}}, {{16000, {0}}});
  const std::size_t trailer = good.size() - kTrailerSize;
  struct Damage {
    const char* what;
    void (*apply)(std::vector<std::uint8_t>&, std::size_t trailer);
  };
  // With a 64-byte image the version is at 64, the string count at 68, the string's id at 72, its
  // length at 76 and the block count at 80. An index ending in + 3 hits the top byte of a
  // little-endian number, so 0x7F there makes it more than two billion.
  const Damage damages[] = {
      {"offset past the end", [](std::vector<std::uint8_t>& f, std::size_t t) { f[t + 3] = 0x7F; }},
      {"size too large", [](std::vector<std::uint8_t>& f, std::size_t t) { f[t + 8] += 1; }},
      {"unknown version", [](std::vector<std::uint8_t>& f, std::size_t) { f[64] = 9; }},
      {"string length past the end",
       [](std::vector<std::uint8_t>& f, std::size_t) { f[64 + 4 + 4 + 4 + 3] = 0x7F; }},
      {"string count too large", [](std::vector<std::uint8_t>& f, std::size_t) { f[64 + 4] = 200; }},
      {"block count too large",
       [](std::vector<std::uint8_t>& f, std::size_t) { f[64 + 4 + 4 + 8 + 3] = 5; }},
  };
  for (const Damage& d : damages) {
    auto file = good;
    d.apply(file, trailer);
    View view;
    std::string error;
    EXPECT_EQ(FindBundle(file.data(), file.size(), view, error), FindResult::Damaged) << d.what;
    EXPECT_FALSE(error.empty()) << d.what;
    // Even when the fault lies behind a readable string table, as with the block count, no strings
    // may stay in the view.
    EXPECT_TRUE(view.strings.empty()) << d.what;
  }
}

}  // namespace
}  // namespace corvid::bundle
