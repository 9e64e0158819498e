#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/slots.h"
#include "pack/launcher_file.h"
#include "pack/settings.h"
#include "pack/text_codec.h"

namespace corvid::pack {
namespace {

struct ValueCase {
  const char* field;
  // A std::string and not a literal pointer, so that rows can hold very long values and one with a
  // NUL inside.
  std::string value;
  bool accepted;
};

TEST(PackSettings, ValuesAreCheckedByTheKindOfTheirSlot) {
  // The rows sit on both sides of each limit. A flag is exactly 0 or 1, a number has to fit in 32
  // signed bits, and a version is one to eight hex digits with an optional 0x; JavaMaxVersion may
  // also be empty. A message takes at most one %s, with %% as a literal percent sign. A main class
  // has up to 255 characters and may follow a module name and one slash, but then it needs a dot
  // or must be left out. Line breaks, NUL and malformed UTF-8 are refused.
  const std::vector<ValueCase> cases = {
      {"ServiceOnly", "0", true},       {"ServiceOnly", "1", true},
      {"ServiceOnly", "", false},       {"ServiceOnly", "yes", false},
      {"ServiceOnly", "10", false},     {"ServiceOnly", " 1", false},
      {"StdOutMode", "0", true},        {"StdOutMode", "-1", true},
      {"StdOutMode", "+2", true},       {"StdOutMode", "2147483647", true},
      {"StdOutMode", "-2147483648", true}, {"StdOutMode", "2147483648", false},
      {"StdOutMode", "-2147483649", false}, {"StdOutMode", "99999999999999999999999", false},
      {"StdOutMode", "", false},        {"StdOutMode", "-", false},
      {"StdOutMode", "1x", false},      {"StdOutMode", "0x10", false},
      {"JavaVersion", "0x00010003", true}, {"JavaVersion", "10003", true},
      {"JavaVersion", "FFFFFFFF", true}, {"JavaVersion", "0Xab", true},
      {"JavaVersion", "0x", false},     {"JavaVersion", "", false},
      {"JavaVersion", "123456789", false}, {"JavaVersion", "0x1g", false},
      {"JavaVersion", "-1", false},
      {"JavaMaxVersion", "", true},     {"JavaMaxVersion", "0x00150000", true},
      {"JavaMaxVersion", "21", true},   {"JavaMaxVersion", "x21", false},
      {"MsgLoadJvm", "Unable to load JVM: %s", true}, {"MsgLoadJvm", "no argument", true},
      {"MsgLoadJvm", "", true},         {"MsgLoadJvm", "100%% and %s", true},
      {"MsgLoadJvm", "%s%s", false},    {"MsgLoadJvm", "%d", false},
      {"MsgLoadJvm", "50%", false},     {"MsgLoadJvm", "%1", false},
      {"MsgLoadJvm", "%%s is literal, %s is not", true},
      {"MainClass", "com.example.Main", true}, {"MainClass", "Main", true},
      {"MainClass", "", false},         {"MainClass", "com/example/Main", false},
      {"MainClass", "com\\example", false}, {"MainClass", "com.example Main", false},
      {"MainClass", "app/com.example.Main", true}, {"MainClass", "app/", true},
      {"MainClass", "app/Main", false},        {"MainClass", "/com.example.Main", false},
      {"MainClass", "a/b/c.Main", false},
      {"MainClass", std::string(255, 'a'), true}, {"MainClass", std::string(256, 'a'), false},
      {"JvmOptions", "", true},         {"JvmOptions", "-Xmx1g \"-Da=b c\" %JAVA_HOME%", true},
      {"ClassPath", std::string(30000, 'x'), true},
      {"JvmOptions", "caf\xC3\xA9", true}, {"JvmOptions", "caf\xE9", false},
      {"JvmOptions", "a\nb", false},    {"JvmOptions", "a\rb", false},
      {"JvmOptions", std::string("a\0b", 3), false},
  };
  for (const ValueCase& c : cases) {
    const SlotDef* slot = FindSlotByField(c.field);
    ASSERT_NE(slot, nullptr) << c.field;
    std::string error;
    EXPECT_EQ(ValidateValue(*slot, c.value, error), c.accepted) << c.field << "=" << c.value << ": " << error;
    if (!c.accepted) {
      // A user may pass many settings at once, so the refusal has to say which field it is about.
      EXPECT_NE(error.find(c.field), std::string::npos) << error;
    }
  }
}

// The limit is 181 characters, counted after decoding: 180 letters and one two-byte character
// pass, 182 letters do not. Either slash is refused by itself, and the message quotes the
// character or gives the length found.
TEST(PackSettings, ServiceNamesAreThoseTheServiceManagerCanInstall) {
  const struct {
    std::string name;
    bool accepted;
    const char* says;
  } rows[] = {
      {"", true, ""},  // no service
      {"CorvidSvc", true, ""},
      {"My App (x86) 100% \"q\"", true, ""},
      {std::string(181, 'a'), true, ""},
      {std::string(180, 'a') + "\xC3\xA9", true, ""},  // 181 characters in 182 bytes
      {"Back\\Slash", false, "'\\'"},
      {"fwd/slash", false, "'/'"},
      {"\\", false, "'\\'"},
      {std::string(182, 'a'), false, "182 characters"},
      {std::string(256, 'a'), false, "256 characters"},
      {std::string(300, 'a'), false, "300 characters"},
  };
  const SlotDef& slot = *FindSlotByField("ServiceName");
  for (const auto& row : rows) {
    std::string error;
    EXPECT_EQ(ValidateValue(slot, row.name, error), row.accepted) << row.name << ": " << error;
    if (!row.accepted) {
      EXPECT_NE(error.find("ServiceName"), std::string::npos) << error;
      EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
  }
  // Other text slots keep taking both separators.
  std::string error;
  EXPECT_TRUE(ValidateValue(*FindSlotByField("ServiceDescription"), "a\\b/c", error)) << error;
}

TEST(PackSettings, RefusalsShowALongValueShortened) {
  std::string error;
  // The value has 30001 characters and fails only at the last one. The message must quote it in
  // part and stay below 200 bytes.
  ASSERT_FALSE(ValidateValue(*FindSlotByField("StdOutMode"), std::string(30000, '7') + "x", error));
  EXPECT_LT(error.size(), 200u);
  EXPECT_NE(error.find("..."), std::string::npos);
}

TEST(PackSettings, MainClassIsStoredScrambledAndShownDotted) {
  const SlotDef& mainClass = *FindSlotByField("MainClass");
  const std::string stored = ToStoredText(mainClass, "com.example.Main");
  EXPECT_EQ(stored, ScrambleText("com.example.Main"));
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(ToShownText(mainClass, stored), "com.example.Main");
  // The shipped default is kept in the stored form, so it has to pass through ToShownText like a
  // stored value.
  EXPECT_EQ(ToShownText(mainClass, mainClass.shippedDefault), "corvid.placeholder.Main");
  const SlotDef& options = *FindSlotByField("JvmOptions");
  EXPECT_EQ(ToStoredText(options, "-Xmx1g"), "-Xmx1g");
  EXPECT_EQ(ToShownText(options, "-Xmx1g"), "-Xmx1g");
}

TEST(PackSettings, SetArgumentsNeedAKnownFieldAndAnEqualsSign) {
  Setting s;
  std::string error;
  // The first equals sign ends the field name and later ones belong to the value, so a=b survives
  // whole.
  ASSERT_TRUE(ParseSetArgument("AppOptions=a=b", s, error));
  EXPECT_STREQ(s.slot->field, "AppOptions");
  EXPECT_EQ(s.value, "a=b");
  ASSERT_TRUE(ParseSetArgument("AppOptions=", s, error));
  EXPECT_EQ(s.value, "");
  EXPECT_FALSE(ParseSetArgument("AppOptions", s, error));
  EXPECT_NE(error.find("Field=Value"), std::string::npos);
  // Field names are matched with regard to case. A name that differs only in case is refused, but
  // the message offers the right spelling.
  EXPECT_FALSE(ParseSetArgument("appoptions=1", s, error));
  EXPECT_NE(error.find("did you mean AppOptions?"), std::string::npos);
  EXPECT_FALSE(ParseSetArgument("MainClassText=00", s, error));
  EXPECT_NE(error.find("unknown key 'MainClassText'"), std::string::npos);
}

TEST(PackSettings, ConfigTextSkipsCommentsSectionsAndBlanksAndTrims) {
  // The text mixes CRLF and LF, starts with a UTF-8 byte order mark and ends without a line break.
  // Blanks around key and value are trimmed first; then one pair of quotes enclosing the whole
  // value is removed, which is how AppOptions keeps its inner blanks. A lone quote and quotes in
  // the middle stay.
  const std::string text =
      "\xEF\xBB\xBF; comment\r\n"
      "# another\n"
      "[Application]\n"
      "\n"
      "  JvmOptions  =  -Xmx1g -Da=b  \r\n"
      "AppOptions=\"  kept blanks  \"\n"
      "StdOutFile=\"\n"
      "MsgNoJre=a \"quoted\" word\n"
      "ServiceName=";
  std::vector<Setting> settings;
  std::string error;
  ASSERT_TRUE(ParseConfigText(text, "app.ini", settings, error)) << error;
  ASSERT_EQ(settings.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"JvmOptions", "-Xmx1g -Da=b"}, {"AppOptions", "  kept blanks  "}, {"StdOutFile", "\""},
      {"MsgNoJre", "a \"quoted\" word"}, {"ServiceName", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(settings[i].slot->field, expected[i].first);
    EXPECT_EQ(settings[i].value, expected[i].second);
  }
  // Comments, section lines and blank lines count too: four of them come before JvmOptions.
  EXPECT_EQ(settings[0].origin, "app.ini:5");
}

std::string Utf16(const std::u16string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += little ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

TEST(PackSettings, ConfigTextLineEndsAndEncodings) {
  // A CR-only file whose first line was a comment was one comment line: no
  // setting at all, and exit code 0. UTF-16 was taken as unknown keys.
  const std::u16string wide = u"; Zo\u00eb\r\n[Application]\r\nAppOptions=Zo\u00eb \U0001F600\r\nJvmOptions=-Xmx1g";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> origins;  // of AppOptions and JvmOptions, or empty for a refusal
    std::string error;
  } rows[] = {
      {"CR only", "; Zo\xC3\xAB\r[Application]\rAppOptions=Zo\xC3\xAB \xF0\x9F\x98\x80\rJvmOptions=-Xmx1g\r",
       {"f.ini:3", "f.ini:4"}, ""},
      {"CR LF", "; c\r\n[Application]\r\nAppOptions=Zo\xC3\xAB \xF0\x9F\x98\x80\r\n\r\nJvmOptions=-Xmx1g\r\n",
       {"f.ini:3", "f.ini:5"}, ""},
      {"mixed", "AppOptions=Zo\xC3\xAB \xF0\x9F\x98\x80\n\rJvmOptions=-Xmx1g", {"f.ini:1", "f.ini:3"}, ""},
      {"UTF-16 LE with its mark", Utf16(wide, true), {"f.ini:3", "f.ini:4"}, ""},
      {"UTF-16 BE with its mark", Utf16(wide, false), {"f.ini:3", "f.ini:4"}, ""},
      {"UTF-16 without a mark", Utf16(wide, true).substr(2), {},
       "f.ini: holds NUL bytes, as UTF-16 text does; save it as UTF-8, or as UTF-16 with its byte-order mark"},
      {"UTF-16 cut in a unit", Utf16(wide, true) + "A", {},
       "f.ini: UTF-16 text (it starts with a byte-order mark) of an odd number of bytes"},
  };
  for (const auto& row : rows) {
    std::vector<Setting> settings;
    std::string error;
    const bool read = ParseConfigText(row.text, "f.ini", settings, error);
    EXPECT_EQ(read, row.error.empty()) << row.what;
    EXPECT_EQ(error, row.error) << row.what;
    if (!read) {
      EXPECT_TRUE(settings.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(settings.size(), 2u) << row.what;
    EXPECT_EQ(std::string(settings[0].slot->field), "AppOptions") << row.what;
    EXPECT_EQ(settings[0].value, "Zo\xC3\xAB \xF0\x9F\x98\x80") << row.what;
    EXPECT_EQ(std::string(settings[1].slot->field), "JvmOptions") << row.what;
    EXPECT_EQ(settings[1].value, "-Xmx1g") << row.what;
    EXPECT_EQ((std::vector<std::string>{settings[0].origin, settings[1].origin}), row.origins) << row.what;
  }
}

TEST(PackSettings, ConfigTextRefusesBadLinesWithTheirLineNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JvmOptions=1\nno equals sign\n", "f.ini:2: expected Field=Value"},
      {"\n\nNoSuchKey=1\n", "f.ini:3: unknown key 'NoSuchKey'"},
      {"AppOptions=1\nJvmOptions=2\nAppOptions=3\n", "f.ini:3: AppOptions is given twice (first at f.ini:1)"},
      {"=value\n", "f.ini:1: unknown key ''"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<Setting> settings;
    std::string error;
    EXPECT_FALSE(ParseConfigText(text, "f.ini", settings, error)) << text;
    EXPECT_EQ(error, message);
    // The first and third texts begin with valid lines, so a failed parse must not hand out the
    // settings read before the fault.
    EXPECT_TRUE(settings.empty());
  }
}

TEST(PackSettings, JavaVersionsAreStoredInTheFormTheLauncherReads) {
  // {value, stored (empty: refused), what the refusal or the note says}
  const struct {
    const char* field;
    const char* value;
    const char* stored;
    const char* says;
  } rows[] = {
      {"JavaVersion", "17", "0x00110000", ""},
      {"JavaVersion", "21", "0x00150000", ""},
      {"JavaVersion", "9", "0x00090000", ""},
      {"JavaVersion", "8", "0x00010008", ""},  // Java 8 calls itself 1.8
      {"JavaVersion", "1.8", "0x00010008", ""},
      {"JavaVersion", "1.8.0", "0x00010008", ""},
      {"JavaVersion", "17.0.2", "0x00110000", "compares a version's first numbers only, as 17.0"},
      {"JavaVersion", "1.8.1", "0x00010008", "as 1.8"},
      {"JavaVersion", "17.1", "0x00110001", ""},
      {"JavaMaxVersion", "21", "0x00150000", ""},
      // The stored form keeps its spelling, with or without 0x when the
      // bare one names a major version.
      {"JavaVersion", "0x00010003", "0x00010003", ""},
      {"JavaVersion", "0x21", "0x21", ""},
      {"JavaVersion", "00110000", "00110000", ""},
      {"JavaVersion", "10003", "10003", ""},
      // Readable both ways, or neither: refused with the forms to write.
      {"JavaVersion", "017", "", "is ambiguous; write a Java version (17, 21, 1.8, 17.0.2) or the stored form with its 0x"},
      {"JavaVersion", "0021", "", "is ambiguous"},
      {"JavaVersion", "ab", "", "is ambiguous"},
      {"JavaVersion", "0", "", "is ambiguous"},
      {"JavaVersion", "1.8.0_392", "", "is not a hexadecimal number of at most 8 digits (0x00110000) or a Java version (17, 21, 1.8, 17.0.2)"},
      {"JavaVersion", "17.", "", "is not a hexadecimal number"},
      {"JavaVersion", "v17", "", "is not a hexadecimal number"},
      {"JavaVersion", "0.9", "", "names no Java version"},
      {"JavaVersion", "1.0", "", "names no Java version"},
      {"JavaVersion", "17.16", "", "has a second number above 15, which the stored form can't hold; write the feature version alone (17)"},
      {"JavaVersion", "99999.1", "", "names no Java version"},
      {"JavaVersion", "0x123456789", "", "is not a hexadecimal number of at most 8 digits"},
  };
  for (const auto& row : rows) {
    const SlotDef* slot = FindSlotByField(row.field);
    ASSERT_NE(slot, nullptr);
    std::string error;
    const bool accepted = ValidateValue(*slot, row.value, error);
    ASSERT_EQ(accepted, *row.stored != '\0') << row.value << ": " << error;
    if (!accepted) {
      EXPECT_NE(error.find(std::string("value '") + row.value + "' " + row.says), std::string::npos)
          << row.value << ": " << error;
      continue;
    }
    EXPECT_EQ(ToStoredText(*slot, row.value), row.stored) << row.value;
    const std::string note = StoredVersionNote(*slot, row.value);
    if (*row.says == '\0') {
      EXPECT_EQ(note, "") << row.value;
    } else {
      EXPECT_NE(note.find(std::string(row.field) + " " + row.value + " is stored as " + row.stored), std::string::npos)
          << note;
      EXPECT_NE(note.find(row.says), std::string::npos) << note;
    }
    // What --print shows packs back to the same stored text.
    const std::string shown = ToShownText(*slot, ToStoredText(*slot, row.value));
    EXPECT_TRUE(ValidateValue(*slot, shown, error)) << shown << ": " << error;
    EXPECT_EQ(ToStoredText(*slot, shown), row.stored);
  }
  // The launcher reads each stored form as the version it was written for.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"21", 0x00150000u}, {"1.8", 0x00010008u}, {"10003", 0x00010003u}}) {
    std::uint32_t read = 0;
    ASSERT_TRUE(ParseHex(ToStoredText(*FindSlotByField("JavaVersion"), value), read)) << value;
    EXPECT_EQ(read, expected) << value;
  }
}

TEST(PackSettings, NearMissesOfKeysAreAnsweredWithTheNearestOne) {
  // {key given, suggestion (empty: none)}
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"MainClas", "MainClass"},        {"JvmOption", "JvmOptions"},     {"jvmoptions", "JvmOptions"},
      {"MianClass", "MainClass"},       {"ClasPath", "ClassPath"},       {"ProductNme", "ProductName"},
      {"javaversion", "JavaVersion"},   {"StdOutFiles", "StdOutFile"},   {"Nonsense", ""},
      {"MainClassText", ""},            {"X", ""},                       {"", ""},
  };
  for (const auto& [key, nearest] : rows) {
    Setting s;
    std::string error;
    ASSERT_FALSE(ParseSetArgument(key + "=1", s, error)) << key;
    EXPECT_NE(error.find("unknown key '" + key + "'"), std::string::npos) << error;
    if (nearest.empty()) {
      EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find("(did you mean " + nearest + "?)"), std::string::npos) << error;
    }
    std::vector<Setting> settings;
    ASSERT_FALSE(ParseConfigText(key + "=1\n", "f.ini", settings, error));
    EXPECT_EQ(error.find("did you mean") != std::string::npos, !nearest.empty()) << error;
  }
  EXPECT_STREQ(NearestName("--confg", {"--config", "--sign"}), "--config");
  EXPECT_STREQ(NearestName("--pakage", {"--print", "--package"}), "--package");
  EXPECT_EQ(NearestName("--frobnicate", {"--config", "--sign"}), nullptr);
}

TEST(PackSettings, SetKeysAreTrimmedAndASpacedSeparatorIsReadAsInAFile) {
  const struct {
    std::string argument, field, value;
  } rows[] = {
      {"MainClass = com.example.Main", "MainClass", "com.example.Main"},
      {" JvmOptions\t=\t-Xmx1g", "JvmOptions", "-Xmx1g"},
      {"JvmOptions=-Xmx1g ", "JvmOptions", "-Xmx1g "},  // a value's own blanks stay
      {"StdOutMode= 1", "StdOutMode", " 1"},
      {"AppOptions = a = b ", "AppOptions", "a = b "},
      {"AppOptions =  ", "AppOptions", ""},
  };
  for (const auto& row : rows) {
    Setting s;
    std::string error;
    ASSERT_TRUE(ParseSetArgument(row.argument, s, error)) << row.argument << ": " << error;
    EXPECT_EQ(s.slot->field, row.field) << row.argument;
    EXPECT_EQ(s.value, row.value) << row.argument;
  }
}

TEST(PackTextCodec, Utf8DecodingRefusesMalformedInput) {
  const std::vector<std::pair<std::string, std::size_t>> bad = {
      {"ab\x80", 2},             // stray continuation byte
      {"\xC3", 0},               // cut sequence
      {"\xC0\xAF", 0},           // overlong '/'
      {"\xE0\x80\xAF", 0},       // overlong, three bytes
      {"x\xED\xA0\x80", 1},      // UTF-16 surrogate
      {"\xF4\x90\x80\x80", 0},   // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0},
      {"\xE2\x82", 0},
      {"\xE2\x28\xA1", 0},
  };
  for (const auto& [text, offset] : bad) {
    std::u16string out;
    // No row expects 99, so an offset the function never set shows up as a mismatch.
    std::size_t at = 99;
    EXPECT_FALSE(Utf8ToUtf16(text, out, at)) << testing::PrintToString(text);
    EXPECT_EQ(at, offset) << testing::PrintToString(text);
  }
  std::u16string out;
  std::size_t at = 0;
  // One character each of one, two, three and four bytes. The last one lies beyond U+FFFF and
  // becomes two UTF-16 units.
  ASSERT_TRUE(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out, at));
  EXPECT_EQ(out, u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(out), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A surrogate without its partner cannot be written as UTF-8. It becomes U+FFFD, the bytes EF BF
  // BD, and the text around it is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(PackTextCodec, CodePage1252HoldsLatin1AndItsOwnPunctuation) {
  for (const char16_t c : {u'A', u'~', char16_t(0xA0), char16_t(0xE9), char16_t(0xFF), char16_t(0x20AC),
                           char16_t(0x2013), char16_t(0x2122), char16_t(0x0178), char16_t(0x017E)}) {
    EXPECT_TRUE(IsInCodePage1252(c)) << static_cast<int>(c);
  }
  // The test is about code points, not byte values: byte 0x80 of the page means U+20AC, while
  // U+0080 itself is a control character the page does not hold. 0xD83D is half of a surrogate
  // pair.
  for (const char16_t c : {char16_t(0x80), char16_t(0x81), char16_t(0x9F), char16_t(0x100), char16_t(0x3A9),
                           char16_t(0x20AD), char16_t(0xD83D), char16_t(0xFFFD)}) {
    EXPECT_FALSE(IsInCodePage1252(c)) << static_cast<int>(c);
  }
}

TEST(PackTextCodec, CodePage1252BytesAndUtf8ConvertBothWays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.jar", "plain.jar"},
      {"caf\xC3\xA9 \xE2\x82\xAC.jar", "caf\xE9 \x80.jar"},
      {"\xC3\xBF\xC5\xB8\xE2\x84\xA2", "\xFF\x9F\x99"},
  };
  for (const auto& [utf8, bytes] : cases) {
    std::string converted;
    ASSERT_TRUE(Utf8ToCodePage1252(utf8, converted)) << utf8;
    EXPECT_EQ(converted, bytes);
    EXPECT_EQ(CodePage1252ToUtf8(bytes), utf8);
  }
  // In turn: a letter outside the page, a C1 control, a character beyond U+FFFF, malformed UTF-8
  // and a NUL.
  for (const std::string& bad : {std::string("\xCE\xA9"), std::string("\xC2\x81"), std::string("\xF0\x9F\x98\x80"),
                                std::string("\xE9"), std::string(1, '\0')}) {
    std::string converted;
    EXPECT_FALSE(Utf8ToCodePage1252(bad, converted)) << testing::PrintToString(bad);
  }
  // Every defined byte survives the way there and back; the undefined ones
  // read as the C1 controls of the same number.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = CodePage1252ToUtf8(byte);
    std::string back;
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(Utf8ToCodePage1252(utf8, back), !undefined) << b;
    if (undefined) {
      // U+0080 to U+00BF are written in UTF-8 as C2 followed by the same number, so 0x81 becomes
      // C2 81.
      const std::string control = {'\xC2', static_cast<char>(b)};
      EXPECT_EQ(utf8, control) << b;
    } else {
      EXPECT_EQ(back, byte) << b;
    }
  }
}

TEST(PackTextCodec, Utf8FaultsAreNamedWithTheirByteOffset) {
  const struct {
    // Some literals are split in two because a hex escape runs on over following hex digits: \xB3
    // directly before d would be read as one escape. The pair ED A0 BD ED B8 80 decodes to D83D
    // and DE00, which together mean U+1F600, so it gets its own message; the same halves in
    // reverse order are reported as a single surrogate.
    std::string text;
    const char* fault;  // empty for valid UTF-8
  } rows[] = {
      {"", ""},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xCE\x95\xCE\xBB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", ""},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80", ""},  // U+FFFF, U+10FFFF, either side of the surrogates
      {"ab\x80", "a continuation byte 0x80 without a lead byte at byte 2"},
      {"\xFF", "the byte 0xFF, which UTF-8 never uses at byte 0"},
      {"x\xF8\x88\x80\x80\x80", "the byte 0xF8, which UTF-8 never uses at byte 1"},
      {"\xC3", "the text ends inside a character at byte 0"},
      {"ok\xF0\x9F\x98", "the text ends inside a character at byte 2"},
      {"\xE2\x28\xA1", "a character cut short by the byte 0x28 at byte 0"},
      {"\xC0\xAF", "an overlong form at byte 0"},
      {"\xC1\xBF", "an overlong form at byte 0"},
      {"..\xE0\x80\xAF", "an overlong form at byte 2"},
      {"\xF0\x8F\xBF\xBF", "an overlong form at byte 0"},
      {"\xF4\x90\x80\x80", "a value above U+10FFFF at byte 0"},
      {"\xF5\x80\x80\x80", "a value above U+10FFFF at byte 0"},
      {"x\xED\xA0\x80", "an encoded surrogate U+D800 at byte 1"},
      {"\xED\xBF\xBF", "an encoded surrogate U+DFFF at byte 0"},
      {"\xED\xA0\xBD\xED\xB8\x80", "a surrogate pair written as two 3-byte forms at byte 0"},
      {"\xED\xA0\xBD" "x", "an encoded surrogate U+D83D at byte 0"},
      {"\xED\xB8\x80\xED\xA0\xBD", "an encoded surrogate U+DE00 at byte 0"},  // low before high: no pair
  };
  for (const auto& row : rows) {
    const std::string fault = DescribeUtf8Fault(row.text);
    // An empty fault marks a valid row, for which the description must be empty as well, without
    // the fixed opening words.
    EXPECT_EQ(fault, *row.fault ? std::string("is not valid UTF-8: ") + row.fault : "") << testing::PrintToString(row.text);
    EXPECT_EQ(IsValidUtf8(row.text), !*row.fault) << testing::PrintToString(row.text);
  }
  // Valid characters pass unchanged, while malformed bytes and the control character 0x01 turn
  // into visible escapes.
  EXPECT_EQ(EscapeBytes("a\xC3\xA9\xFF\xC0\xAF\x01z"), "a\xC3\xA9\\xFF\\xC0\\xAF\\x01z");
}

TEST(PackSettings, ValuesOfEveryCharacterAreAcceptedAndFaultsNameTheKeyAndTheOffset) {
  std::string error;
  for (const char* field : {"MsgNoJre", "JvmOptions", "ServiceName", "ServiceDescription", "MainClass"}) {
    const SlotDef* slot = FindSlotByField(field);
    ASSERT_NE(slot, nullptr);
    // Outside code page 1252 and beyond the BMP.
    EXPECT_TRUE(ValidateValue(*slot, "\xC5\x81\xC3\xB3" "d\xC5\xBA.\xE6\x97\xA5\xE6\x9C\xAC.\xF0\x9F\x98\x80", error))
        << field << ": " << error;
  }
  const SlotDef* slot = FindSlotByField("MsgNoJre");
  ASSERT_FALSE(ValidateValue(*slot, "bad \xED\xA0\xBD\xED\xB8\x80 here", error));
  EXPECT_EQ(error,
            "MsgNoJre (message) value 'bad \\xED\\xA0\\xBD\\xED\\xB8\\x80 here' is not valid UTF-8: a surrogate pair "
            "written as two 3-byte forms at byte 4");
  std::string name;
  EXPECT_TRUE(ToPackagedName("\xE6\x97\xA5.jar", name, error));
  EXPECT_EQ(name, "\xE6\x97\xA5.jar");
  EXPECT_FALSE(ToPackagedName("caf\xE9.jar", name, error));
  EXPECT_EQ(error, "is not valid UTF-8: a character cut short by the byte 0x2E at byte 3");
  EXPECT_EQ(FindSlotForKey("MsgNoJre\xFF", error), nullptr);
  EXPECT_EQ(error, "unknown key 'MsgNoJre\\xFF' (did you mean MsgNoJre?)");
}

}  // namespace
}  // namespace corvid::pack
