#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/jvm_creation.h"
#include "jvm/modern_runtimes.h"
#include "jvm/runtime_probe.h"
#include "tests/unit/jvm_test_support.h"
#include "tests/unit/library_images.h"

namespace corvid {
namespace {

using testing::ElfImage;
using testing::JavaSideTest;
using testing::JniExports;
using testing::PeImage;

// ---- release files and versions -------------------------------------------

TEST(ReleaseFile, VersionsOfOldAndNewRuntimes) {
  // The key must match as a whole: JAVA_VERSION_DATE and JAVA_RUNTIME_VERSION do not count as
  // JAVA_VERSION, even when they come first. Leading blanks, missing quotes, a carriage return and
  // a last line without a break are accepted.
  const struct {
    const char* release;
    const char* value;  // nullptr: no JAVA_VERSION line
    // For old versions the feature is the number after the leading 1. So 1.8.0_392 has feature 8
    // and minor 0, while Text still gives the four numbers as 1.8.0.392.
    std::uint32_t feature;
    std::uint32_t minor;
    const char* text;
  } cases[] = {
      {"JAVA_VERSION=\"1.8.0_392\"\nOS_NAME=\"Windows\"\n", "1.8.0_392", 8, 0, "1.8.0.392"},
      {"IMPLEMENTOR=\"Eclipse Adoptium\"\r\nJAVA_VERSION=\"11.0.21\"\r\n", "11.0.21", 11, 0, "11.0.21"},
      {"JAVA_VERSION=\"17\"", "17", 17, 0, "17"},
      {"JAVA_VERSION_DATE=\"2023-10-17\"\nJAVA_VERSION=\"21.0.1\"\n", "21.0.1", 21, 0, "21.0.1"},
      {"  JAVA_VERSION=25\n", "25", 25, 0, "25"},
      {"JAVA_RUNTIME_VERSION=\"17.0.9+9\"\nJAVA_VERSION_DATE=\"2023\"\n", nullptr, 0, 0, ""},
      {"", nullptr, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    const auto value = ReleaseFileJavaVersion(c.release);
    // The value is read below, so the test stops here if it is unexpectedly absent; cases that
    // expect none go on to the next.
    ASSERT_EQ(value.has_value(), c.value != nullptr);
    if (c.value == nullptr) continue;
    EXPECT_EQ(*value, c.value);
    const JavaVersion version = ParseJavaVersion(*value);
    EXPECT_EQ(version.Feature(), c.feature);
    EXPECT_EQ(version.Minor(), c.minor);
    EXPECT_EQ(version.Text(), c.text);
  }
}

TEST(ReleaseFile, VersionsOrderByFeatureThenTheRest) {
  const char* ascending[] = {"1.8.0_392", "8.0.392.8", "11.0.2", "11.0.21", "17", "17.0.9", "21.0.1", "25"};
  for (std::size_t i = 0; i + 1 < sizeof(ascending) / sizeof(ascending[0]); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(ParseJavaVersion(ascending[i]).Compare(ParseJavaVersion(ascending[i + 1])), 0);
    EXPECT_GT(ParseJavaVersion(ascending[i + 1]).Compare(ParseJavaVersion(ascending[i])), 0);
  }
  // Numbers that are absent count as zero, so the shorter form equals the longer one.
  EXPECT_EQ(ParseJavaVersion("17").Compare(ParseJavaVersion("17.0.0")), 0);
  EXPECT_EQ(ParseJavaVersion("zulu-17").Text(), "17");
  EXPECT_TRUE(ParseJavaVersion("abc").numbers.empty());
  EXPECT_TRUE(ParseJavaVersion("").numbers.empty());
  // The first number does not fit into 32 bits. It must still be taken as one number, with the 1
  // after the dot as the second.
  EXPECT_EQ(ParseJavaVersion("99999999999999.1").numbers.size(), 2u);
}

// A bound holds the major number in its upper 16 bits and the minor in the lower 16: 0x00110000 is
// 17.0, since 0x11 is 17. Only feature and minor are compared, so 17.0.9 still fits a maximum of
// 17.0 while 17.1 does not. A version without numbers meets neither kind of bound, so an unknown
// runtime can't slip in.
TEST(ReleaseFile, BoundsCompareFeatureAndMinorInBothForms) {
  const struct {
    const char* version;
    std::uint32_t bound;
    bool atLeast;
    bool atMost;
  } cases[] = {
      {"1.8.0_392", 0x00010003, true, false},  // 1.3 is Java 3
      {"1.8.0_392", 0x00010008, true, true},   // 1.8 is Java 8
      {"1.8.0_392", 0x00080000, true, true},   // and so is 8.0
      {"11.0.21", 0x00110000, false, true},
      {"17", 0x00110000, true, true},
      {"17.0.9", 0x00110000, true, true},  // 17.0.9 is at most 17.0
      {"17.1", 0x00110000, true, false},
      {"21.0.1", 0x00110000, true, false},
      {"25", 0x00190000, true, true},
      {"", 0x00010003, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.bound));
    const JavaVersion v = ParseJavaVersion(c.version);
    EXPECT_EQ(VersionAtLeast(v, c.bound), c.atLeast);
    EXPECT_EQ(VersionAtMost(v, c.bound), c.atMost);
  }
}

// ---- library headers --------------------------------------------------------

TEST(LibraryImage, BitnessAndExportsOfPeAndElfHeaders) {
  using Format = LibraryImage::Format;
  // One of the two entry points is not enough for a library to count as a VM.
  const std::vector<std::string> createOnly = {"JNI_CreateJavaVM"};
  // The first name is one letter longer than the real one and the second one letter shorter, so a
  // comparison by prefix in either direction would be caught.
  const std::vector<std::string> nearMisses = {"JNI_CreateJavaVMX", "JNI_GetDefaultJavaVMInitArg"};
  const struct {
    const char* name;
    std::string bytes;
    Format format;
    int bits;
    // Format and bits are reported even when this is false, so a caller can still tell a wrong
    // bitness from a file that is no library. In the ELF case with imports the symbol table holds
    // both names, but as symbols the library needs, and these must not count.
    bool exports;
  } cases[] = {
      {"PE32 with both", PeImage(32, JniExports()), Format::Pe, 32, true},
      {"PE32+ with both", PeImage(64, JniExports()), Format::Pe, 64, true},
      {"PE32+ create only", PeImage(64, createOnly), Format::Pe, 64, false},
      {"PE32 near misses", PeImage(32, nearMisses), Format::Pe, 32, false},
      {"PE32+ no exports", PeImage(64, {}), Format::Pe, 64, false},
      {"ELF64 with both", ElfImage(64, JniExports()), Format::Elf, 64, true},
      {"ELF32 with both", ElfImage(32, JniExports()), Format::Elf, 32, true},
      {"ELF32 big-endian", ElfImage(32, JniExports(), {}, true), Format::Elf, 32, true},
      {"ELF64 imports them", ElfImage(64, {"other"}, JniExports()), Format::Elf, 64, false},
      {"ELF64 create only", ElfImage(64, createOnly), Format::Elf, 64, false},
      {"text", "not a library\n", Format::Unknown, 0, false},
      {"empty", "", Format::Unknown, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LibraryImage image = InspectLibraryImage(c.bytes);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.bits, c.bits);
    EXPECT_EQ(image.jniExports, c.exports);
  }
}

// Each image is a good one, or one without names, with a single field overwritten or its end cut
// off. Put takes the offset, the new value and the field's width in bytes. The flag stored with
// each image tells whether the exports can still be read from what is left.
TEST(LibraryImage, DamagedHeadersStayWithinTheBytes) {
  std::vector<std::pair<std::string, bool>> damaged;  // image, exports still seen
  std::string farHeader = PeImage(64, JniExports());
  // The value is 16 below 2^32, so adding a field offset of 16 or more in 32 bits would wrap round
  // to a small offset that looks valid.
  testing::Put(farHeader, 0x3C, 0xFFFFFFF0u, 4);  // e_lfanew past the end
  damaged.emplace_back(farHeader, false);
  std::string manyNames = PeImage(32, JniExports());
  testing::Put(manyNames, 0x200 + 24, 0xFFFFFFFFu, 4);  // NumberOfNames: the real ones come first
  damaged.emplace_back(manyNames, true);
  std::string emptyNames = PeImage(32, {});
  testing::Put(emptyNames, 0x200 + 24, 0xFFFFFFFFu, 4);  // a name table running off the end
  damaged.emplace_back(emptyNames, false);
  std::string wildSection = PeImage(32, JniExports());
  testing::Put(wildSection, 0x200 + 32, 0x7FFFFFF0u, 4);  // AddressOfNames outside every section
  damaged.emplace_back(wildSection, false);
  std::string elfFar = ElfImage(64, JniExports());
  // 0x28 is where a 64-bit ELF header keeps the offset of its section table, eight bytes wide.
  testing::Put(elfFar, 0x28, 0xFFFFFFFFFFFFFF00ull, 8);  // section table past the end
  damaged.emplace_back(elfFar, false);
  const std::string elf = ElfImage(64, JniExports());
  // Section headers are 64 bytes long here, so the last one keeps 24 bytes and can't be read
  // whole.
  damaged.emplace_back(elf.substr(0, elf.size() - 40), false);  // the string table's header cut off
  std::string elfLink = elf;
  // The section table is the last 3 * 64 bytes of the image. Adding 64 reaches the second header
  // and 40 its link field; 9 points beyond the three sections there are.
  testing::Put(elfLink, elf.size() - 3 * 64 + 64 + 40, 9, 4);  // .dynsym linked to no section
  damaged.emplace_back(elfLink, false);
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(InspectLibraryImage(damaged[i].first).jniExports, damaged[i].second);
  }
  // Every prefix of a good image is read without crossing its end.
  const std::string good = PeImage(64, JniExports());
  // Lengths 0, 7, 14 and so on are tried here, and the ELF loop below tries each length. No result
  // is compared: the check is that the calls return.
  for (std::size_t n = 0; n < good.size(); n += 7) InspectLibraryImage(good.substr(0, n));
  const std::string elf32 = ElfImage(32, JniExports());
  for (std::size_t n = 0; n < elf32.size(); ++n) InspectLibraryImage(elf32.substr(0, n));
}

// ---- the search methods over the fake registry --------------------------

const std::string kLib64 = PeImage(64, JniExports());
// A complete VM library that the 64-bit launcher of these tests must pass over for its bitness.
const std::string kLib32 = PeImage(32, JniExports());
// Well formed and of the right bitness, so it can be turned down for nothing but its missing entry
// points.
const std::string kNoJni = PeImage(64, {"Other"});

// The default image is one the launcher accepts; tests pass another where the library itself is to
// be the reason for a refusal.
void AddLibrary(const std::string& path, const std::string& image = kLib64) { fake::PutFile(path, image); }
// The release file goes directly into the home, so the home is given without a closing backslash.
void AddRelease(const std::string& home, const std::string& version) {
  fake::PutFile(home + "\\release", "JAVA_VERSION=\"" + version + "\"\n");
}
// Calls for the same key add up: JDK\17 below gets its RuntimeLib and its JavaHome from two calls.
// A key without a prefix belongs to HKLM, as the diagnosis texts show, and HKCU has to be written
// out.
void AddValue(const std::string& key, const std::string& name, const std::string& value) {
  fake::AddRegistryKey(key).values[name] = {os::kRegistryString, value};
}

class ModernRuntimes : public JavaSideTest {};

// One machine: which runtime each order and bound picks. The unit tests run
// as a 64-bit launcher on a 64-bit fake machine.
TEST_F(ModernRuntimes, EachOrderPicksFromTheLayoutsItKnows) {
  const auto setUp = [] {
    // Java 9+ keys: 17 (RuntimeLib) and 21 (JavaHome only, JDK layout), a
    // 32-bit 25 in the other view, an HKCU 11.
    AddValue("Software\\JavaSoft\\JDK", "CurrentVersion", "17");
    AddValue("Software\\JavaSoft\\JDK\\17", "RuntimeLib", "C:\\jdk17\\bin\\server\\jvm.dll");
    AddValue("Software\\JavaSoft\\JDK\\17", "JavaHome", "C:\\jdk17");
    AddLibrary("C:\\jdk17\\bin\\server\\jvm.dll");
    AddRelease("C:\\jdk17", "17.0.9");
    AddValue("Software\\JavaSoft\\JRE\\21", "JavaHome", "C:\\jre21\\");
    AddLibrary("C:\\jre21\\bin\\server\\jvm.dll");
    AddValue("Software\\WOW6432Node\\JavaSoft\\JDK\\25", "JavaHome", "C:\\x86\\jdk25");
    AddLibrary("C:\\x86\\jdk25\\bin\\client\\jvm.dll", kLib32);
    AddValue("HKCU\\Software\\JavaSoft\\JDK\\11", "JavaHome", "C:\\user\\jdk11");
    AddLibrary("C:\\user\\jdk11\\bin\\server\\jvm.dll");
    // Vendors: Adoptium 22 (hotspot\MSI), Zulu 8 (jre layout), a Microsoft
    // 23 without JNI exports.
    AddValue("Software\\Eclipse Adoptium\\JDK\\22.0.2.9\\hotspot\\MSI", "Path", "C:\\Temurin\\jdk-22\\");
    AddLibrary("C:\\Temurin\\jdk-22\\bin\\server\\jvm.dll");
    AddValue("Software\\Azul Systems\\Zulu\\zulu-8", "InstallationPath", "C:\\Zulu\\zulu-8");
    AddLibrary("C:\\Zulu\\zulu-8\\jre\\bin\\server\\jvm.dll");
    AddRelease("C:\\Zulu\\zulu-8", "1.8.0_392");
    AddValue("Software\\Microsoft\\JDK\\23.0.1.11\\hotspot\\MSI", "Path", "C:\\ms\\jdk-23");
    AddLibrary("C:\\ms\\jdk-23\\bin\\server\\jvm.dll", kNoJni);
    // JAVA_HOME and PATH.
    fake::Get().environment["JAVA_HOME"] = "\"C:\\home\\jdk19\"";
    AddLibrary("C:\\home\\jdk19\\bin\\server\\jvm.dll");
    AddRelease("C:\\home\\jdk19", "19.0.2");
    fake::Get().environment["PATH"] = "C:\\Windows;C:\\tools\\javapath;C:\\path\\jdk20\\bin";
    fake::PutFile("C:\\tools\\javapath\\java.exe");
    fake::GetDisk().links["C:\\tools\\javapath\\java.exe"] = "C:\\path\\jdk20\\bin\\java.exe";
    AddLibrary("C:\\path\\jdk20\\bin\\server\\jvm.dll");
    AddRelease("C:\\path\\jdk20", "20");
  };
  const struct {
    const char* order;
    const char* minimum;
    const char* maximum;
    const char* expected;  // "" when nothing is found
    const char* home;
  } cases[] = {
      {"6", "0x00010003", "", "C:\\jre21\\bin\\server\\jvm.dll", "C:\\jre21\\"},
      {"6", "0x00010003", "0x00110000", "C:\\jdk17\\bin\\server\\jvm.dll", "C:\\jdk17"},
      {"6", "0x00010003", "0x000B0000", "C:\\user\\jdk11\\bin\\server\\jvm.dll", "C:\\user\\jdk11"},
      {"6", "0x00160000", "", "", ""},  // only the 32-bit 25 is new enough
      {"7", "0x00010003", "", "C:\\Temurin\\jdk-22\\bin\\server\\jvm.dll", "C:\\Temurin\\jdk-22\\"},
      {"7", "0x00010008", "0x00010008", "C:\\Zulu\\zulu-8\\jre\\bin\\server\\jvm.dll", "C:\\Zulu\\zulu-8"},
      {"8", "0x00010003", "", "C:\\home\\jdk19\\bin\\server\\jvm.dll", "C:\\home\\jdk19"},
      {"9", "0x00010003", "", "C:\\path\\jdk20\\bin\\server\\jvm.dll", "C:\\path\\jdk20"},
      {"96", "0x00010003", "", "C:\\path\\jdk20\\bin\\server\\jvm.dll", "C:\\path\\jdk20"},
      {"86", "0x00140000", "", "C:\\jre21\\bin\\server\\jvm.dll", "C:\\jre21\\"},
      {"6789", "0x00170000", "", "", ""},
      {"012345", "0x00010003", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " " + c.minimum + ".." + c.maximum);
    testing::ResetLauncherState();
    setUp();
    StoreSlotText(gConfig, *FindSlotByField("JavaVersion"), c.minimum);
    StoreSlotText(gConfig, *FindSlotByField("JavaMaxVersion"), c.maximum);
    gConfig.JvmSearchOrder = c.order;
    FoundRuntime runtime;
    EXPECT_EQ(FindJavaRuntime(runtime), *c.expected != '\0');
    EXPECT_EQ(runtime.Library, c.expected);
    if (*c.expected != '\0') {
      EXPECT_EQ(runtime.Home, c.home);
    }
    EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
    // Without CORVID_DEBUG the new methods print nothing at all.
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(ModernRuntimes, EveryLibraryLayoutBelowAHomeIsTried) {
  const char* layouts[] = {"bin\\server\\jvm.dll", "bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll",
                           "jre\\bin\\client\\jvm.dll"};
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    testing::ResetLauncherState();
    gConfig.JvmSearchOrder = "8";
    fake::Get().environment["JAVA_HOME"] = "C:\\rt";
    AddRelease("C:\\rt", "17");
    AddLibrary(std::string("C:\\rt\\") + layout);
    FoundRuntime runtime;
    ASSERT_TRUE(FindJavaRuntime(runtime));
    EXPECT_EQ(runtime.Library, std::string("C:\\rt\\") + layout);
  }
}

TEST_F(ModernRuntimes, ThePassedOverAreNamedWithTheirReason) {
  const struct {
    const char* name;
    std::string image;
    const char* release;  // "" for none
    const char* maximum;
    const char* reason;
  } cases[] = {
      {"other bitness", kLib32, "17", "", "passed over: wrong bitness (32-bit library, 64-bit launcher)"},
      {"no exports", kNoJni, "17", "", "passed over: no JNI exports"},
      {"not a library", "garbage", "17", "", "passed over: not a library"},
      {"too old", kLib64, "1.2.2", "", "passed over: too old (1.2.2, JavaVersion 0x00010003)"},
      {"too new", kLib64, "21.0.1", "0x00110000", "passed over: too new (21.0.1, JavaMaxVersion 0x00110000)"},
      {"no version", kLib64, "", "", "passed over: version unknown (no release file)"},
      {"taken", kLib64, "17", "", "acceptable, version 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fake::Get().environment["CORVID_DEBUG"] = "1";
    fake::Get().environment["JAVA_HOME"] = "C:\\rt";
    gConfig.JvmSearchOrder = "8";
    StoreSlotText(gConfig, *FindSlotByField("JavaMaxVersion"), c.maximum);
    AddLibrary("C:\\rt\\bin\\server\\jvm.dll", c.image);
    if (*c.release != '\0') AddRelease("C:\\rt", c.release);
    FoundRuntime runtime;
    FindJavaRuntime(runtime);
    EXPECT_NE(Err().find("corvid:   C:\\rt\\bin\\server\\jvm.dll [JAVA_HOME]: " + std::string(c.reason) + "\n"),
              std::string::npos)
        << Err();
    EXPECT_NE(Err().find("corvid:   C:\\rt\\bin\\client\\jvm.dll [JAVA_HOME]: passed over: not found\n"),
              std::string::npos);
    EXPECT_EQ(Out(), "");
  }
}

// The whole text is compared, so the order of lines matters: a method's heading, its candidates,
// its outcome, then the usual report and last the order that was tried. The x in the order is
// named and skipped without stopping the walk, and the closing line leaves it out of the list of
// methods.
TEST_F(ModernRuntimes, DiagnosisFollowsTheWholeWalkAndNamesTheOrderAfterTheReport) {
  fake::Get().environment["CORVID_DEBUG"] = "";
  gConfig.JvmSearchOrder = "5x6";
  gConfig.JvmPath = "";
  fake::Get().environment["JAVA_HOME"] = "C:\\none";
  AddValue("Software\\JavaSoft\\JRE\\17", "JavaHome", "C:\\jre17");
  // A 32-bit library in the first layout gives one refusal for bitness; the other three layouts of
  // the same home follow as not found.
  AddLibrary("C:\\jre17\\bin\\server\\jvm.dll", kLib32);
  EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
  const std::string expected =
      "corvid: method 5: JAVA_HOME (jre\\bin\\client)\n"
      "corvid:   C:\\none\\jre\\bin\\client\\jvm.dll: passed over: not found\n"
      "corvid: 'x' names no method: skipped\n"
      "corvid: method 6: Java 9+ registrations\n"
      "corvid:   C:\\jre17\\bin\\server\\jvm.dll [HKLM (64-bit view) Software\\JavaSoft\\JRE\\17]: passed over: "
      "wrong bitness (32-bit library, 64-bit launcher)\n"
      "corvid:   C:\\jre17\\bin\\client\\jvm.dll [HKLM (64-bit view) Software\\JavaSoft\\JRE\\17]: passed over: "
      "not found\n"
      "corvid:   C:\\jre17\\jre\\bin\\server\\jvm.dll [HKLM (64-bit view) Software\\JavaSoft\\JRE\\17]: passed "
      "over: not found\n"
      "corvid:   C:\\jre17\\jre\\bin\\client\\jvm.dll [HKLM (64-bit view) Software\\JavaSoft\\JRE\\17]: passed "
      "over: not found\n"
      "corvid: method 6 found no suitable runtime\n"
      "Unable to locate suitable Java Runtime Environment on this machine.\n"
      "corvid: search order tried: \"5x6\" (5 JAVA_HOME (jre\\bin\\client), 6 Java 9+ registrations)\n";
  EXPECT_EQ(Err(), expected);
  // Method 5 still reports its candidate on standard output.
  EXPECT_EQ(Out(), "C:\\none\\jre\\bin\\client\\jvm.dll\n");
}

TEST_F(ModernRuntimes, TheShippedMethodsExplainTheirCandidatesToo) {
  fake::Get().environment["CORVID_DEBUG"] = "1";
  gConfig.JvmSearchOrder = "1";
  AddValue("Software\\JavaSoft\\Java Runtime Environment\\1.2", "RuntimeLib", "C:\\old\\jvm.dll");
  AddValue("Software\\JavaSoft\\Java Runtime Environment\\1.8", "RuntimeLib", "C:\\j8\\jvm.dll");
  AddLibrary("C:\\old\\jvm.dll");
  AddLibrary("C:\\j8\\jvm.dll");
  FoundRuntime runtime;
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(Err(),
            "corvid: method 1: registered runtimes\n"
            "corvid:   Software\\JavaSoft\\Java Runtime Environment\\1.2: passed over: too old\n"
            "corvid:   C:\\j8\\jvm.dll: taken\n");
}

TEST_F(ModernRuntimes, WithoutTheVariableTheNoJreReportEndsWithHowToSeeTheSearch) {
  gConfig.JvmSearchOrder = "0123456789";
  EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(Err(), "Unable to locate suitable Java Runtime Environment on this machine.\nSet CORVID_DEBUG=1 to see where Java was looked for.\n");
  // A message too long for one report is cut before the hint, never the hint.
  const std::string longMessage(20000, 'M');
  StoreSlotText(gConfig, *FindSlotByField("MsgNoJre"), longMessage);
  fake::Get().standardError.clear();
  EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
  const std::string err = Err();
  EXPECT_EQ(err.substr(err.size() - std::string("\nSet CORVID_DEBUG=1 to see where Java was looked for.\n").size()), "\nSet CORVID_DEBUG=1 to see where Java was looked for.\n");
  EXPECT_LT(err.size(), kReportMessageBytes + 1);
  EXPECT_EQ(err.substr(0, 1000), longMessage.substr(0, 1000));
}

TEST_F(ModernRuntimes, InstalledFoldersOfferEveryHomeOnce) {
  // As /usr/lib/jvm holds homes and links to them.
  fake::JavaOs().runtimeFolders = {"C:\\jvm"};
  fake::ListFolder("C:\\jvm",
                   {{".", true}, {"..", true}, {"zz-link", true}, {"b-17", true}, {"a-21", true}, {"notes.txt", false}});
  fake::GetDisk().links["C:\\jvm\\zz-link"] = "C:\\jvm\\a-21";
  AddLibrary("C:\\jvm\\b-17\\bin\\server\\jvm.dll");
  AddRelease("C:\\jvm\\b-17", "17.0.15");
  AddLibrary("C:\\jvm\\a-21\\bin\\server\\jvm.dll");
  AddRelease("C:\\jvm\\a-21", "21.0.1");
  fake::Get().environment["CORVID_DEBUG"] = "1";
  gConfig.JvmSearchOrder = "7";
  FoundRuntime runtime;
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, "C:\\jvm\\a-21\\bin\\server\\jvm.dll");
  // The link leads to a home already examined: it is not judged twice.
  const std::string err = Err();
  EXPECT_EQ(err.find("a-21\\bin\\server\\jvm.dll [C:\\jvm\\zz-link]"), std::string::npos) << err;
  EXPECT_NE(err.find("corvid: method 7 takes C:\\jvm\\a-21\\bin\\server\\jvm.dll (version 21.0.1"),
            std::string::npos)
      << err;

  // With a bound the lower one is taken.
  testing::ResetLauncherState();
  fake::JavaOs().runtimeFolders = {"C:\\jvm"};
  fake::ListFolder("C:\\jvm", {{"a-21", true}, {"b-17", true}});
  AddLibrary("C:\\jvm\\b-17\\bin\\server\\jvm.dll");
  AddRelease("C:\\jvm\\b-17", "17.0.15");
  AddLibrary("C:\\jvm\\a-21\\bin\\server\\jvm.dll");
  AddRelease("C:\\jvm\\a-21", "21.0.1");
  StoreSlotText(gConfig, *FindSlotByField("JavaMaxVersion"), "0x00110000");
  gConfig.JvmSearchOrder = "7";
  ASSERT_TRUE(FindJavaRuntime(runtime));
  EXPECT_EQ(runtime.Library, "C:\\jvm\\b-17\\bin\\server\\jvm.dll");
}

TEST_F(ModernRuntimes, ALargeLibraryIsReadInAFewBlocks) {
  gConfig.JvmSearchOrder = "8";
  fake::Get().environment["JAVA_HOME"] = "C:\\rt";
  AddRelease("C:\\rt", "17");
  // A 20 MB VM library whose ELF section table sits at the end, as in libjvm.so.
  std::string elf = ElfImage(64, JniExports());
  const std::size_t tableAt = 20u * 1024 * 1024;
  const std::size_t tableSize = 3 * 64;
  std::uint64_t oldTable = 0;
  // Puts the eight little-endian bytes together, lowest first: 40 02 followed by zeros gives
  // 0x240. The cast to uint8_t comes first because a char may be signed, and a byte from 0x80 up
  // would then set the higher bits too.
  for (int i = 0; i < 8; ++i) oldTable |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(elf[0x28 + i])) << (8 * i);
  // Copied before the image grows, then appended at 20 MB, after which the header is pointed at
  // the new place. The other sections keep their offsets, so the copied entries stay valid.
  const std::string table = elf.substr(static_cast<std::size_t>(oldTable), tableSize);
  elf.resize(tableAt, '\0');
  elf += table;
  testing::Put(elf, 0x28, tableAt, 8);
  AddLibrary("C:\\rt\\bin\\server\\jvm.dll", elf);
  // Shows that the rebuilt image is readable as a whole, so a refusal in the next check would come
  // from reading it in parts.
  EXPECT_TRUE(InspectLibraryImage(elf).jniExports);
  std::string version;
  // An empty answer means acceptable; otherwise it would be the reason for passing the library
  // over.
  EXPECT_EQ(JudgeRuntimeLibrary("C:\\rt\\bin\\server\\jvm.dll", "C:\\rt", "", 64, version), "");
  // With so few reads the judge has to go straight to the places the header names, not through the
  // 20 MB in between.
  EXPECT_LE(fake::JavaOs().rangeReads, 3);
}

TEST_F(ModernRuntimes, HostileRegistryTextsAreSkipped) {
  gConfig.JvmSearchOrder = "67";
  const std::string longHome = "C:\\" + std::string(300, 'h');
  AddValue("Software\\JavaSoft\\JDK\\17", "JavaHome", longHome);
  AddValue("Software\\JavaSoft\\JDK\\18", "RuntimeLib", "");
  fake::AddRegistryKey("Software\\JavaSoft\\JDK\\19").values["JavaHome"] = {4, "\x01\x00\x00\x00"};
  AddValue("Software\\Eclipse Adoptium\\JDK\\" + std::string(240, '9') + "\\hotspot\\MSI", "Path", "C:\\x");
  AddLibrary("C:\\x\\bin\\server\\jvm.dll");
  FoundRuntime runtime;
  EXPECT_FALSE(FindJavaRuntime(runtime));
  EXPECT_EQ(fake::JavaOs().openRegistryKeys, 0);
}

// A local LauncherConfig is filled, so no global state needs a reset. The text 0x00150000 must
// also arrive as a number, here 21.0, since 0x15 is 21.
TEST(JavaMaxVersionSlot, EmptyMeansNoBound) {
  const SlotDef* slot = FindSlotByField("JavaMaxVersion");
  // The slot is dereferenced below, so a missing one has to end the test here.
  ASSERT_NE(slot, nullptr);
  LauncherConfig config;
  StoreSlotText(config, *slot, "");
  EXPECT_EQ(config.JavaMaxVersion, "");
  StoreSlotText(config, *slot, "0x00150000");
  EXPECT_EQ(config.JavaMaxVersionValue, 0x00150000u);
}

}  // namespace
}  // namespace corvid
