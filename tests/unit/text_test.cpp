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
  EXPECT_STREQ(text, "first");
  char* c = reinterpret_cast<char*>(1);
  EXPECT_EQ(NextToken(nullptr, ";", &c), nullptr);
  EXPECT_EQ(c, nullptr);
}

TEST(NextToken, SeveralDelimiters) { EXPECT_EQ(Walk("a; b,c", "; ,"), (std::vector<std::string>{"a", "b", "c"})); }

TEST(AppendText, CapacitiesFollowTheGrowthRule) {
  {
    TextBuffer b;
    AppendText(b, std::string(300, 'x'));
    EXPECT_EQ(b.capacity, 1200u);
    EXPECT_EQ(b.length, 300u);
  }
  {
    TextBuffer b;
    AppendText(b, "0123456789");
    EXPECT_EQ(b.capacity, 1024u);
    AppendText(b, std::string(1013, 'y'));  // 1023 characters fit into 1024 bytes
    EXPECT_EQ(b.capacity, 1024u);
    AppendText(b, "z");  // one more needs room: grows by 1024
    EXPECT_EQ(b.capacity, 2048u);
    AppendText(b, std::string(600, 'v'));  // 1624 characters still fit
    EXPECT_EQ(b.capacity, 2048u);
    AppendText(b, std::string(500, 'w'));  // grows by 4 x 500
    EXPECT_EQ(b.capacity, 4048u);
    EXPECT_EQ(b.length, 2124u);
    EXPECT_EQ(b.str(), "0123456789" + std::string(1013, 'y') + "z" + std::string(600, 'v') +
                           std::string(500, 'w'));
    EXPECT_EQ(b.data[b.length], '\0');
  }
}

TEST(AppendText, EmptyOrNullPiecesChangeNothing) {
  TextBuffer b;
  AppendText(b, static_cast<const char*>(nullptr));
  AppendText(b, "");
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.str(), "");
}

TEST(AppendText, ManyPiecesKeepTheInvariant) {
  TextBuffer b;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = "lib\\archive" + std::to_string(i) + ".jar;";
    AppendText(b, piece);
    expected += piece;
    ASSERT_LE(b.length + 1, b.capacity);
  }
  EXPECT_EQ(b.str(), expected);
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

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
