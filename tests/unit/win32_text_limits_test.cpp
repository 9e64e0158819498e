// The Win32 backend's pure text rules: cuts that keep characters whole, and
// the two spellings of a path.
#include "os/win32/text_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Win32TextLimits, Utf16CutNeverSplitsAPair) {
  const std::u16string text = u"ab\U0001F600c";  // a, b, high, low, c
  const struct {
    std::size_t limit;
    std::size_t cut;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {99, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(os::Utf16Cut(std::u16string_view(text), c.limit), c.cut) << c.limit;
  }
}

TEST(Win32TextLimits, Utf8CutEndsOnACharacterBoundary) {
  const std::string text = "a\xC5\x81\xE6\x97\xA5\xF0\x9F\x98\x80";  // a, Ł, 日, 😀
  const struct {
    std::size_t limit;
    std::size_t cut;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {11, 10}};
  for (const auto& c : cases) EXPECT_EQ(os::Utf8Cut(text, c.limit), c.cut) << c.limit;
}

TEST(Win32TextLimits, ExtendedAndPlainFormsOfAPath) {
  const struct {
    const char16_t* full;
    const char16_t* extended;
  } cases[] = {
      {u"C:\\dir\\\u65E5\u672C.jar", u"\\\\?\\C:\\dir\\\u65E5\u672C.jar"},
      {u"c:/dir", u"\\\\?\\c:/dir"},
      {u"\\\\server\\share\\a", u"\\\\?\\UNC\\server\\share\\a"},
      {u"\\\\?\\C:\\already", u"\\\\?\\C:\\already"},
      {u"\\\\.\\pipe\\name", u"\\\\.\\pipe\\name"},
      {u"relative\\dir", u"relative\\dir"},
      {u"C:drive-relative", u"C:drive-relative"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::ExtendedPathForm(std::u16string(c.full)), std::u16string(c.extended));
  }
  const struct {
    const char16_t* given;
    const char16_t* plain;
  } back[] = {
      {u"\\\\?\\C:\\dir\\x", u"C:\\dir\\x"},
      {u"\\\\?\\UNC\\server\\share\\a", u"\\\\server\\share\\a"},
      // A volume name has no plain form: it stays as the system gave it.
      {u"\\\\?\\Volume{1234}\\x", u"\\\\?\\Volume{1234}\\x"},
      {u"C:\\plain", u"C:\\plain"},
  };
  for (const auto& c : back) EXPECT_EQ(os::PlainPathForm(std::u16string(c.given)), std::u16string(c.plain));
}

}  // namespace
