#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace corvid {
namespace {

TEST(SplitArguments, Table) {
  const struct {
    const char* text;
    std::vector<std::string> args;
  } rows[] = {
      {"", {}},
      {"   ", {""}},
      {"-Xmx192m -Dsun.java2d.accthreshold=5000", {"-Xmx192m", "-Dsun.java2d.accthreshold=5000"}},
      {"   lead", {"lead"}},
      {"a  b", {"a", "", "b"}},
      {"a   b", {"a", "", "", "b"}},
      {"word  ", {"word", ""}},
      {"word ", {"word"}},
      {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
      {"-Dp=\"a b\" z", {"-Dp=\"a b\"", "z"}},
      {"\"ab\"cd", {"ab\"c"}},
      {"a\tb", {"a\tb"}},
      {"\"unclosed rest", {"unclosed res"}},
      // The last character goes whole, however many bytes it takes.
      {"\"unclosed Zo\xC3\xAB", {"unclosed Zo"}},
      {"\"-Dx=\xE0\xA4\x95\xE0\xA4\xBE", {"-Dx=\xE0\xA4\x95"}},
      {"\"a\xF0\x9F\x90\xA6 b", {"a\xF0\x9F\x90\xA6 "}},
      {"\"\xC3\xAB", {""}},
      {"\"Zo\xC3\xAB\"", {"Zo\xC3\xAB"}},
      // Bytes that are no UTF-8 there go one at a time.
      {"\"ab\xE9", {"ab"}},
      {"\"ab\xAB", {"ab"}},
      {"\"a\xC3\xABx", {"a\xC3\xAB"}},
      {"x \"unclosed ", {"x"}},
      {"x \"", {"x", ""}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SplitArguments(row.text).args, row.args) << '"' << row.text << '"';
  }
}

TEST(SplitArguments, NullGivesAnEmptyList) {
  const ArgList list = SplitArguments(nullptr);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(list.args.empty());
}

// Takes the text by value because NextToken writes into it. The same start pointer goes in on
// every call; the cursor carries the position and must be null again at the end.
std::vector<std::string> Walk(std::string text, const char* delimiters) {
  std::vector<std::string> tokens;
  char* cursor = nullptr;
  while (char* token = NextToken(text.data(), delimiters, &cursor)) tokens.emplace_back(token);
  EXPECT_EQ(cursor, nullptr);
  return tokens;
}

TEST(NextToken, Table) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } rows[] = {
      {"a.jar;;b.jar;", {"a.jar", "b.jar"}},
      {";;;", {}},
      {"", {}},
      {"single", {"single"}},
      {";lead;trail;", {"lead", "trail"}},
      {"JRE\\bin\\client\\jvm.dll;x\\jvm.dll", {"JRE\\bin\\client\\jvm.dll", "x\\jvm.dll"}},
  };
  for (const auto& row : rows) EXPECT_EQ(Walk(row.text, ";"), row.tokens) << row.text;
}

TEST(NextToken, CutsTheTextInPlaceAndHandlesNullText) {
  char text[] = "first;second;third";
  char* cursor = nullptr;
  while (NextToken(text, ";", &cursor) != nullptr) {
  }
  // The first delimiter was overwritten with a terminator, so the array now reads as its first
  // token alone.
  EXPECT_STREQ(text, "first");
  // A non-null junk value proves that the call itself resets the cursor.
  char* c = reinterpret_cast<char*>(1);
  EXPECT_EQ(NextToken(nullptr, ";", &c), nullptr);
  EXPECT_EQ(c, nullptr);
}

TEST(NextToken, SeveralDelimiters) { EXPECT_EQ(Walk("a; b,c", "; ,"), (std::vector<std::string>{"a", "b", "c"})); }

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

// The last two pairs and the \xC9/\xE9 bytes differ only by 0x20, as letter cases do, so blind bit
// folding would fail here.
TEST(EqualsIgnoringCase, FoldsOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {{"JvmOptions", "jvmoptions", true}, {"COM1", "com1", true}, {"", "", true},
              {"abc", "abd", false},              {"abc", "ab", false},   {"\xC9t\xE9", "\xE9T\xE9", false},
              {"[", "{", false},                  {"@", "`", false}};
  for (const auto& row : rows) EXPECT_EQ(EqualsIgnoringCase(row.a, row.b), row.equal) << row.a << " " << row.b;
}

}  // namespace
}  // namespace corvid
