// The one UTF-8 decoder behind the POSIX launcher's texts and corvid-pack:
// each character's code point and length, and every form that is not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "formats/utf8.h"

namespace corvid {
namespace {

TEST(Utf8Decoder, DecodesOneCharacterAtATime) {
  const struct {
    std::string text;
    std::size_t at;
    bool ok;
    char32_t code;
    std::size_t length;
  } rows[] = {
      {"a", 0, true, U'a', 1},
      {std::string("\0", 1), 0, true, 0, 1},
      {"x\xC3\xA9", 1, true, 0xE9, 2},
      {"\xC2\x80", 0, true, 0x80, 2},
      {"\xE2\x82\xAC", 0, true, 0x20AC, 3},
      {"\xEF\xBF\xBF", 0, true, 0xFFFF, 3},
      {"\xF0\x9F\x98\x80", 0, true, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0, true, 0x10FFFF, 4},
      {"\x80", 0, false, 0, 0},              // a continuation byte leads
      {"\xC0\xAF", 0, false, 0, 0},          // overlong '/'
      {"\xC1\xBF", 0, false, 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, false, 0, 0},      // overlong, three bytes
      {"\xF0\x8F\xBF\xBF", 0, false, 0, 0},  // overlong, four bytes
      {"\xED\xA0\x80", 0, false, 0, 0},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", 0, false, 0, 0},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, false, 0, 0},
      {"\xFF", 0, false, 0, 0},
      {"\xE2\x82", 0, false, 0, 0},          // cut short at the end
      {"\xE2\x28\xA1", 0, false, 0, 0},      // a continuation byte missing
  };
  for (const auto& row : rows) {
    char32_t code = 0;
    std::size_t length = 0;
    EXPECT_EQ(DecodeUtf8Character(row.text, row.at, code, length), row.ok) << testing::PrintToString(row.text);
    if (!row.ok) continue;
    EXPECT_EQ(code, row.code) << testing::PrintToString(row.text);
    EXPECT_EQ(length, row.length) << testing::PrintToString(row.text);
  }
}

TEST(Utf8Decoder, AppendsUtf16UnitsAndSurrogatePairs) {
  std::u16string out;
  AppendUtf16(out, U'a');
  AppendUtf16(out, 0xFFFF);
  AppendUtf16(out, 0x10000);
  AppendUtf16(out, 0x10FFFF);
  EXPECT_EQ(out, (std::u16string{u'a', char16_t(0xFFFF), char16_t(0xD800), char16_t(0xDC00), char16_t(0xDBFF),
                                 char16_t(0xDFFF)}));
}

TEST(Utf8Decoder, LenientDecodingReplacesWhatIsNotUtf8) {
  const struct {
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"plain", u"plain"},
      {"J\xC3\xBCrgen", u"J\u00FCrgen"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82" "x", u"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8Leniently(c.text), c.expected) << c.text;
  EXPECT_EQ(DecodeUtf8Leniently(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
}  // namespace corvid
