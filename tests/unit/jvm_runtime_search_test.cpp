#include <gtest/gtest.h>

#include <string>

#include "jvm/runtime_search.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

constexpr const char* kJre = "Software\\JavaSoft\\Java Runtime Environment";
constexpr const char* kJdk = "Software\\JavaSoft\\Java Development Kit";
constexpr const char* kJrockitJdk = "Software\\JRockit\\Java Development Kit";

// The content is arbitrary: the search accepts a one-byte file, so it goes by the file being there
// and not by what is in it.
void AddFile(const std::string& path) { fake::PutFile(path, "x"); }

// A registered version with the given values (none when empty).
void AddVersion(const std::string& key, const std::string& version, const std::string& javaHome,
                const std::string& runtimeLib) {
  // The reference leads into the fake registry, so values set through it are what the search
  // reads. An empty argument leaves the value out altogether, which is read as a missing value and
  // not as an empty text.
  auto& data = fake::AddRegistryKey(key + "\\" + version);
  if (!javaHome.empty()) data.values["JavaHome"] = {os::kRegistryString, javaHome};
  if (!runtimeLib.empty()) data.values["RuntimeLib"] = {os::kRegistryString, runtimeLib};
}

class RuntimeSearch : public JavaSideTest {};

struct OrderCase {
  const char* order;
  bool privateExists;
  bool javaHomeExists;
  const char* expected;  // "" when nothing is found
  // Lines expected on standard output: one for each 5 that is walked, whether or not the library
  // is there.
  int javaHomeReports;
  // True when the walk gets as far as a registry digit, seen from any key having been opened.
  bool registryRead;
};

TEST_F(RuntimeSearch, WalksTheOrderDigitByDigit) {
  const std::string privateLib = "JRE\\bin\\client\\jvm.dll";
  const std::string homeLib = "C:\\jdk\\jre\\bin\\client\\jvm.dll";
  const OrderCase cases[] = {
      {"01234", true, true, "JRE\\bin\\client\\jvm.dll", 0, false},
      {"5", true, true, "C:\\jdk\\jre\\bin\\client\\jvm.dll", 1, false},
      {"50", true, true, "C:\\jdk\\jre\\bin\\client\\jvm.dll", 1, false},
      {"05", false, true, "C:\\jdk\\jre\\bin\\client\\jvm.dll", 1, false},
      {"a5b", false, true, "C:\\jdk\\jre\\bin\\client\\jvm.dll", 1, false},
      {"55", false, false, "", 2, false},
      {"xyz-a!", true, true, "", 0, false},
      {"", true, true, "", 0, false},
      {"1", true, true, "", 0, true},
      {"012345", false, false, "", 1, true},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.order);
    testing::ResetLauncherState();
    gConfig.JvmSearchOrder = c.order;
    fake::Get().environment["JAVA_HOME"] = "C:\\jdk";
    if (c.privateExists) AddFile(privateLib);
    if (c.javaHomeExists) AddFile(homeLib);
    FoundRuntime runtime;
    EXPECT_EQ(FindJavaRuntime(runtime), *c.expected != '\0');
    if (*c.expected != '\0') {
      EXPECT_EQ(runtime.Library, c.expected);
    }
    std::string expectedOut;
    for (int i = 0; i < c.javaHomeReports; ++i) expectedOut += homeLib + "\n";
    EXPECT_EQ(fake::Get().standardOutput, expectedOut);
    EXPECT_EQ(!fake::JavaOs().registryOpens.empty(), c.registryRead);
    EXPECT_EQ(fake::Get().standardError, "");
  }
}

TEST_F(RuntimeSearch, PrivateRuntimeTakesTheFirstExistingEntryAndLeavesTheConfigurationAlone) {
  gConfig.JvmSearchOrder = "0";
  gConfig.JvmPath = "first\\jvm.dll;;second\\jvm.dll;";
  AddFile("second\\jvm.dll");
  FoundRuntime runtime;
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, "second\\jvm.dll");

  testing::ResetLauncherState();
  gConfig.JvmSearchOrder = "0";
  gConfig.JvmPath = "first\\jvm.dll;second\\jvm.dll";
  EXPECT_FALSE(FindJavaRuntime(runtime));
  EXPECT_EQ(gConfig.JvmPath, "first\\jvm.dll;second\\jvm.dll");
}

TEST_F(RuntimeSearch, AfterAFruitlessPrivateWalkRegisteredHomesTryTheFirstEntry) {
  gConfig.JvmSearchOrder = "01";
  gConfig.JvmPath = "bin\\a\\jvm.dll;bin\\b\\jvm.dll";
  AddVersion(kJre, "1.4", "C:\\jre", "");
  AddFile("C:\\jre\\bin\\a\\jvm.dll");
  AddFile("C:\\jre\\bin\\b\\jvm.dll");
  FoundRuntime runtime;
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, "C:\\jre\\bin\\a\\jvm.dll");
  EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
}

// The required version holds the major number in the upper 16 bits and the minor in the lower 16,
// so 0x00010003 is 1.3 and 0x0011000F is 17.15. The minor number counts only when the majors are
// equal: "2.0" passes 1.3, while "17.0.1" fails 17.15. Parts compare as numbers, so "1.10" is
// above 1.3, and a missing minor counts as 0. A name that doesn't start with a digit fails, and a
// major number too large for 32 bits still passes instead of wrapping round.
TEST(VersionRequirement, ComparesMajorAndMinorAsAPair) {
  const struct {
    const char* name;
    std::uint32_t required;
    bool passes;
  } cases[] = {
      {"1.2", 0x00010003, false},    {"1.3", 0x00010003, true},   {"1.4.2", 0x00010003, true},
      {"1.5.0", 0x00010003, true},   {"1.8.0_301", 0x00010003, true}, {"2.0", 0x00010003, true},
      {"11.0.2", 0x00010003, true},  {"17", 0x00010003, true},    {"1.10", 0x00010003, true},
      {"1", 0x00010003, false},      {"0.9", 0x00010003, false},  {"", 0x00010003, false},
      {"abc", 0x00010003, false},    {".5", 0x00010003, false},   {"1.", 0x00010000, true},
      {"1.8", 0x00020000, false},    {"2", 0x00020000, true},     {"10.0", 0x00020000, true},
      {"17.0.1", 0x0011000F, false}, {"99999999999", 0x00010003, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionMeetsRequirement(c.name, c.required), c.passes);
  }
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  ASSERT_TRUE(ParseVersionName("11.0.2", major, minor));
  EXPECT_EQ(major, 11u);
  EXPECT_EQ(minor, 0u);
  // What follows the minor number is ignored, here ".0_301".
  ASSERT_TRUE(ParseVersionName("1.8.0_301", major, minor));
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 8u);
}

TEST_F(RuntimeSearch, RegisteredVersionTriesRuntimeLibThenJvmPathThenFallback) {
  const struct {
    const char* name;
    const char* javaHome;
    const char* runtimeLib;
    const char* existing;
    const char* fallback;
    const char* expected;  // "" when rejected
  } cases[] = {
      {"runtime lib", "C:\\home", "C:\\rt\\jvm.dll", "C:\\rt\\jvm.dll", nullptr, "C:\\rt\\jvm.dll"},
      {"missing runtime lib, home with JvmPath", "C:\\home", "C:\\rt\\jvm.dll",
       "C:\\home\\JRE\\bin\\client\\jvm.dll", nullptr, "C:\\home\\JRE\\bin\\client\\jvm.dll"},
      {"fallback below home", "C:\\home", "", "C:\\home\\jre\\bin\\server\\jvm.dll",
       "jre\\bin\\server\\jvm.dll", "C:\\home\\jre\\bin\\server\\jvm.dll"},
      {"no fallback set yet", "C:\\home", "", "C:\\home\\jre\\bin\\server\\jvm.dll", nullptr, ""},
      {"no home", "", "", "C:\\home\\JRE\\bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    AddVersion(kJdk, "1.6", c.javaHome, c.runtimeLib);
    AddFile(c.existing);
    RuntimeSearchState state;
    state.HomeLibrary = gConfig.JvmPath;
    state.FallbackLibrary = c.fallback;
    std::string path;
    EXPECT_EQ(TryRegisteredVersion(state, kJdk, "1.6", path), *c.expected != '\0');
    if (*c.expected != '\0') {
      EXPECT_EQ(path, c.expected);
    }
    EXPECT_EQ(state.RegistryHome, c.javaHome);
    EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
  }
}

TEST_F(RuntimeSearch, RegistryTriesCurrentVersionThenEverySubkeyInOrder) {
  gConfig.JvmSearchOrder = "1";
  fake::AddRegistryKey(kJre).values["CurrentVersion"] = {os::kRegistryString, "1.6"};
  AddVersion(kJre, "1.2", "C:\\old", "C:\\old\\jvm.dll");  // too old
  AddVersion(kJre, "1.5", "C:\\j15", "C:\\j15\\jvm.dll");
  AddVersion(kJre, "1.6", "C:\\j16", "C:\\j16\\missing.dll");
  AddFile("C:\\old\\jvm.dll");
  AddFile("C:\\j15\\jvm.dll");
  FoundRuntime runtime;
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, "C:\\j15\\jvm.dll");
  // The current version first, then the enumeration from the start.
  const auto& opens = fake::JavaOs().registryOpens;
  ASSERT_GE(opens.size(), 4u);
  EXPECT_EQ(opens[0], kJre);
  EXPECT_EQ(opens[1], std::string(kJre) + "\\1.6");
  EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
  EXPECT_EQ(runtime.Home, "C:\\j15");
}

TEST_F(RuntimeSearch, DevelopmentKitMethodsSetTheirFallbacks) {
  const struct {
    const char* order;
    const char* key;
    const char* library;
  } cases[] = {
      {"2", kJdk, "jre\\bin\\client\\jvm.dll"},
      {"2", kJrockitJdk, "jre\\bin\\jrockit\\jvm.dll"},
      {"3", kJdk, "jre\\bin\\server\\jvm.dll"},
      {"4", "Software\\IBM\\Java Development Kit", "jre\\bin\\classic\\jvm.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " " + c.library);
    testing::ResetLauncherState();
    gConfig.JvmSearchOrder = c.order;
    AddVersion(c.key, "1.4", "C:\\kit", "");
    AddFile(std::string("C:\\kit\\") + c.library);
    FoundRuntime runtime;
    ASSERT_TRUE(FindJavaRuntime(runtime));
    EXPECT_EQ(runtime.Library, std::string("C:\\kit\\") + c.library);
  }
}

TEST_F(RuntimeSearch, JavaHomeLosesItsQuotesAndIsReportedWhetherOrNotItExists) {
  gConfig.JvmSearchOrder = "5";
  fake::Get().environment["JAVA_HOME"] = "\"C:\\Program Files\\Java\"";
  FoundRuntime runtime;
  EXPECT_FALSE(FindJavaRuntime(runtime));
  EXPECT_EQ(Out(), "C:\\Program Files\\Java\\jre\\bin\\client\\jvm.dll\n");

  testing::ResetLauncherState();
  gConfig.JvmSearchOrder = "5";
  EXPECT_FALSE(FindJavaRuntime(runtime));
  EXPECT_EQ(Out(), "");

  // A percent sign in the value is text, not a format.
  testing::ResetLauncherState();
  gConfig.JvmSearchOrder = "5";
  fake::Get().environment["JAVA_HOME"] = "C:\\100%s";
  EXPECT_FALSE(FindJavaRuntime(runtime));
  EXPECT_EQ(Out(), "C:\\100%s\\jre\\bin\\client\\jvm.dll\n");
}

TEST_F(RuntimeSearch, CandidatesTooLongForAPathBufferAreSkipped) {
  gConfig.JvmSearchOrder = "5";
  const std::string home = "C:\\" + std::string(250, 'j');
  fake::Get().environment["JAVA_HOME"] = home;
  AddFile(home + "\\jre\\bin\\client\\jvm.dll");
  FoundRuntime runtime;
  EXPECT_FALSE(FindJavaRuntime(runtime));
}

// 80 characters of three UTF-8 bytes: 240 bytes of name, and the library's
// runtime.Library is past 260 bytes but well below 260 UTF-16 units.
TEST_F(RuntimeSearch, ALibraryPathIsMeasuredInTheSystemsUnitsNotInBytes) {
  gConfig.JvmSearchOrder = "5";
  std::string home = "C:\\";
  for (int i = 0; i < 80; ++i) home += "\xE6\x97\xA5";
  fake::Get().environment["JAVA_HOME"] = home;
  const std::string library = home + "\\jre\\bin\\client\\jvm.dll";
  AddFile(library);
  ASSERT_GT(library.size(), 260u);
  FoundRuntime runtime;
  EXPECT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, library);
}

// The result is 0 for a text, 1 when the key is there but the value is missing, not a string or
// too long for the limit, and -1 when the key itself is missing. Variables in an expandable string
// are returned unexpanded, and the text is empty after a failure.
TEST_F(RuntimeSearch, ReadRegistryStringResults) {
  auto& key = fake::AddRegistryKey("Software\\Test");
  key.values["Plain"] = {os::kRegistryString, "text"};
  key.values["Expand"] = {os::kRegistryExpandString, "%HOME%\\x"};
  key.values["Number"] = {4, "\x01\x00\x00\x00"};
  // Longer than the limit of 260 passed below, so the value is refused as a whole and not cut.
  key.values["Long"] = {os::kRegistryString, std::string(300, 'a')};
  const struct {
    const char* key;
    const char* value;
    int result;
    const char* text;
  } cases[] = {
      {"Software\\Test", "Plain", 0, "text"},  {"Software\\Test", "Expand", 0, "%HOME%\\x"},
      {"Software\\Test", "Number", 1, ""},     {"Software\\Test", "Missing", 1, ""},
      {"Software\\Test", "Long", 1, ""},       {"Software\\Missing", "Plain", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text;
    EXPECT_EQ(ReadRegistryString(os::RegistryRoot::LocalMachine, c.key, c.value, text, 260), c.result);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
}

}  // namespace
}  // namespace corvid
