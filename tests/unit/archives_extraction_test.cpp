// Extraction of packaged files at start-up, against the fake disk.
#include <gtest/gtest.h>

#include "archives/archives.h"
#include "base/config.h"
#include "formats/packaged_table.h"
#include "jvm/class_path.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"

namespace corvid {
namespace {

// The two times differ in both their high and their low half, so x.jar getting y.jar's time, or a
// half lost on the way, would show.
constexpr std::uint64_t kTimeX = 0x01D8AAAA00000001;
constexpr std::uint64_t kTimeY = 0x01D8BBBB00000002;

PackagedFileInput Entry(std::string name, std::string data, std::uint64_t time) {
  return PackagedFileInput{std::move(name), time, std::vector<std::uint8_t>(data.begin(), data.end())};
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetMachine();
    extracted = ExtractionResult();
    gConfig.MsgAccessError = "Error accessing file/directory: %s";
    gConfig.MsgWriteError = "Error writing to file/directory: %s";
    gConfig.MainClassText = "4A5B6C";
    gConfig.ClassPath = "a.jar";
    gConfig.ExtractDirMode = 0;
  }
  void TearDown() override {
    EXPECT_EQ(fake::GetDisk().openHandles, 0) << "a file was left open";
    fake::ResetMachine();
  }

  // Extracts into extracted; the configuration is left as it was.
  void Extract() {
    const std::string configured = gConfig.ClassPath;
    extracted = ExtractPackagedFiles();
    EXPECT_EQ(gConfig.ClassPath, configured);
  }
  // The class path entries of the extraction, joined with ';'.
  std::string Listed() const {
    std::string joined;
    for (const std::string& entry : extracted.ClassPath) joined += (joined.empty() ? "" : ";") + entry;
    return joined;
  }

  void Pack(const std::vector<PackagedFileInput>& files) { PackBytes(BuildPackagedTable(files)); }
  // Stores the bytes exactly as given, for tables that the writer doesn't produce: a cut count, a
  // negative one or an older form. Pack goes through the real writer instead.
  void PackBytes(std::vector<std::uint8_t> bytes) { fake::Get().blocks[kPackagedFileTableId] = std::move(bytes); }
  void PackTwo() { Pack({Entry("x.jar", "xxxx", kTimeX), Entry("y.jar", "yy", kTimeY)}); }

  fake::Disk& disk() { return fake::GetDisk(); }
  const std::string& err() { return fake::Get().standardError; }

  ExtractionResult extracted;
};

TEST_F(Extraction, NoTableOrTheShippedByteDoesNothing) {
  for (bool shipped : {false, true}) {
    SetUp();
    if (shipped) Pack({});
    Extract();
    EXPECT_EQ(extracted.TableCount, 0);
    EXPECT_EQ(Listed(), "");
    EXPECT_TRUE(disk().journal.empty());
    EXPECT_EQ(err(), "");
  }
}

TEST_F(Extraction, CountZeroWithMoreBytesLeavesEvenATrailingSeparator) {
  gConfig.ClassPath = "a.jar;";
  PackBytes({0, 0, 0, 0, 0xFF});
  Extract();
  EXPECT_EQ(Listed(), "");
  EXPECT_TRUE(disk().journal.empty());
  EXPECT_EQ(err(), "");
}

TEST_F(Extraction, WritesEveryEntryWithItsTimeAndListsItsClassPathEntry) {
  PackTwo();
  Extract();
  EXPECT_EQ(extracted.TableCount, 2);
  EXPECT_EQ(Listed(), ".\\x.jar;.\\y.jar");
  ASSERT_EQ(disk().files.count(".\\x.jar"), 1u);
  EXPECT_EQ(disk().files[".\\x.jar"].data, "xxxx");
  EXPECT_EQ(disk().files[".\\x.jar"].lastWriteTime, kTimeX);
  EXPECT_EQ(disk().files[".\\y.jar"].data, "yy");
  EXPECT_EQ(disk().files[".\\y.jar"].lastWriteTime, kTimeY);
  // Each is written whole under a name of this process (id 4242) and renamed into place.
  EXPECT_EQ(disk().journal, (std::vector<std::string>{
                                "create .\\.corvid-4242-0.tmp", "settime .\\.corvid-4242-0.tmp",
                                "rename .\\.corvid-4242-0.tmp .\\x.jar",
                                "create .\\.corvid-4242-1.tmp", "settime .\\.corvid-4242-1.tmp",
                                "rename .\\.corvid-4242-1.tmp .\\y.jar"}));
  EXPECT_EQ(disk().files.size(), 2u);
  EXPECT_EQ(err(), "");
}

TEST_F(Extraction, NamesReachTheFileSystemAsUtf8FromEitherForm) {
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA.jar";
  const std::string cafe = "caf\xC3\xA9 \xE2\x82\xAC.jar";
  const struct {
    std::vector<std::uint8_t> table;
    bool codePage1252;
    std::string name;
  } rows[] = {
      {BuildPackagedTable({Entry(lodz, "pl", kTimeX)}), true, lodz},
      {BuildPackagedTable({Entry(lodz, "pl", kTimeX)}), false, lodz},
      // As a Windows launcher's table of an earlier release held it.
      {{1, 0, 0, 0, 'c', 'a', 'f', 0xE9, ' ', 0x80, '.', 'j', 'a', 'r', 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
        'p', 'l'},
       true, cafe},
  };
  for (const auto& row : rows) {
    SetUp();
    fake::JavaOs().storedNamesAreCodePage1252 = row.codePage1252;
    PackBytes(row.table);
    Extract();
    EXPECT_EQ(err(), "");
    EXPECT_EQ(Listed(), ".\\" + row.name);
    ASSERT_EQ(disk().files.count(".\\" + row.name), 1u) << row.name;
    EXPECT_EQ(disk().files[".\\" + row.name].data, "pl");
  }
}

TEST_F(Extraction, TemporaryNamesAreThisProcesssOwnAndNeverAPackagedName) {
  // Left by a crashed launcher that had this process id; it is neither
  // touched nor taken for a packaged file.
  disk().files[".\\.corvid-4242-0.tmp"] = fake::DiskFile{"junk", 7};
  Pack({Entry("x.jar", "xxxx", kTimeX), Entry(".CORVID-4242-2.tmp", "odd", kTimeY)});
  Extract();
  EXPECT_EQ(disk().journal, (std::vector<std::string>{
                                "create .\\.corvid-4242-4.tmp", "settime .\\.corvid-4242-4.tmp",
                                "rename .\\.corvid-4242-4.tmp .\\x.jar",
                                "create .\\.corvid-4242-1.tmp", "settime .\\.corvid-4242-1.tmp",
                                "rename .\\.corvid-4242-1.tmp .\\.CORVID-4242-2.tmp"}));
  EXPECT_EQ(disk().files[".\\.corvid-4242-0.tmp"].data, "junk");
  EXPECT_EQ(disk().files[".\\x.jar"].data, "xxxx");
  EXPECT_EQ(disk().files[".\\.CORVID-4242-2.tmp"].data, "odd");
  EXPECT_EQ(Listed(), ".\\x.jar;.\\.CORVID-4242-2.tmp");
  EXPECT_EQ(err(), "");
}

TEST_F(Extraction, AFileNamedLikeTheExecutableIsNeverWrittenBesideIt) {
  // The fake launcher is C:\app\corvid.exe; the names compare as on Windows.
  for (const std::int32_t mode : {0, 1}) {
    SetUp();
    gConfig.ExtractDirMode = mode;
    Pack({Entry("CORVID.exe", "not a launcher", kTimeX), Entry("y.jar", "yy", kTimeY)});
    Extract();
    const std::string folder = mode == 0 ? "." : ".\\4A5B6C";
    EXPECT_EQ(disk().files.count(folder + "\\CORVID.exe"), mode == 0 ? 0u : 1u) << mode;
    EXPECT_EQ(disk().files[folder + "\\y.jar"].data, "yy") << mode;
    // Like a file in use, it stays on the class path.
    EXPECT_EQ(Listed(), folder + "\\CORVID.exe;" + folder + "\\y.jar") << mode;
    EXPECT_EQ(err(), "") << mode;
    EXPECT_TRUE(NamesOwnExecutable("Corvid.EXE"));
    EXPECT_FALSE(NamesOwnExecutable("corvid.exe.jar"));
  }
}

TEST_F(Extraction, EachExtractedFileIsOneClassPathEntry) {
  // A temporary folder whose name holds the configuration's list separator:
  // the entries are paths, so it splits none of them.
  fake::GetDisk().temporaryDirectory = std::string("C:\\R&D; Tools\\Temp\\");
  fake::MakeFolders("C:\\R&D; Tools\\Temp");
  gConfig.ExtractDirMode = 2;
  gConfig.ClassPath = "";
  PackTwo();
  Extract();
  EXPECT_EQ(err(), "");
  EXPECT_EQ(extracted.ClassPath, (std::vector<std::string>{"C:\\R&D; Tools\\Temp\\4A5B6C\\x.jar",
                                                           "C:\\R&D; Tools\\Temp\\4A5B6C\\y.jar"}));
}

TEST_F(Extraction, TheExtractedFilesFollowTheConfiguredEntriesOnTheClassPath) {
  struct Case {
    const char* classPath;
    const char* expected;
  } cases[] = {
      {"a.jar", "a.jar;.\\x.jar;.\\y.jar"},
      {"a.jar;", "a.jar;.\\x.jar;.\\y.jar"},
      {"", ".\\x.jar;.\\y.jar"},
      {"lib\\b.jar;c", "lib\\b.jar;c;.\\x.jar;.\\y.jar"},
  };
  for (const Case& c : cases) {
    SetUp();
    gConfig.ClassPath = c.classPath;
    PackTwo();
    Extract();
    std::vector<std::string> entries;
    ASSERT_TRUE(BuildClassPathEntries(gConfig.ClassPath, extracted.ClassPath, false, "C:\\jdk", entries))
        << c.classPath;
    std::string option;
    ASSERT_TRUE(JoinClassPathOption(entries, option)) << c.classPath;
    EXPECT_EQ(option, std::string("-Djava.class.path=") + c.expected) << c.classPath;
  }
}

TEST_F(Extraction, FolderPerMode) {
  struct Case {
    std::int32_t mode;
    const char* folder;
    bool created;
  } cases[] = {
      {0, ".", false},
      {1, ".\\4A5B6C", true},
      {2, "C:\\Temp\\4A5B6C", true},
      {-1, "C:\\Temp\\4A5B6C", true},
      {7, "C:\\Temp\\4A5B6C", true},
  };
  for (const Case& c : cases) {
    SetUp();
    gConfig.ExtractDirMode = c.mode;
    Pack({Entry("x.jar", "x", kTimeX)});
    Extract();
    const std::string path = std::string(c.folder) + "\\x.jar";
    EXPECT_EQ(disk().files.count(path), 1u) << c.mode;
    EXPECT_EQ(Listed(), path) << c.mode;
    const bool made = !disk().journal.empty() && disk().journal.front() == std::string("mkdir ") + c.folder;
    EXPECT_EQ(made, c.created) << c.mode;
    std::string pure;
    ASSERT_TRUE(DetermineExtractDir(c.mode, ".", "4A5B6C", pure));
    EXPECT_EQ(pure, c.folder);
  }
}

TEST_F(Extraction, AnExistingFolderIsUsed) {
  gConfig.ExtractDirMode = 1;
  fake::MakeFolders(".\\4A5B6C");
  PackTwo();
  Extract();
  EXPECT_EQ(Listed(), ".\\4A5B6C\\x.jar;.\\4A5B6C\\y.jar");
  EXPECT_EQ(err(), "");
}

TEST_F(Extraction, NoTemporaryDirectoryStops) {
  gConfig.ExtractDirMode = 2;
  disk().temporaryDirectory.reset();
  PackTwo();
  Extract();
  EXPECT_EQ(err(), "Error accessing file/directory: TEMP_PATH\n\nReason: Access is denied.\r\n\n");
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(extracted.TableCount, 2);
  EXPECT_TRUE(disk().journal.empty());
}

TEST_F(Extraction, UnchangedOrChanged) {
  struct Case {
    const char* label;
    std::string data;
    std::uint64_t time;
    bool sizeFails;
    bool timeFails;
    bool readFails;
    bool rewritten;
    const char* report;
  } cases[] = {
      {"the packaged bytes, size and time", "xxxx", kTimeX, false, false, false, false, ""},
      {"same size and time, other bytes", "oldx", kTimeX, false, false, false, true, ""},
      {"same size, other time", "xxxx", kTimeX + 1, false, false, false, true, ""},
      {"other size, same time", "old", kTimeX, false, false, false, true, ""},
      {"time unreadable", "xxxx", kTimeX, false, true, false, true, ""},
      {"bytes unreadable", "xxxx", kTimeX, false, false, true, true, ""},
      {"size unreadable", "xxxx", kTimeX, true, false, false, true,
       "Internal error RC000006\n\nReason: Access is denied.\r\n\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    disk().files[".\\x.jar"] = fake::DiskFile{c.data, c.time};
    if (c.sizeFails) disk().sizeFails.insert(".\\x.jar");
    if (c.timeFails) disk().timeReadFails.insert(".\\x.jar");
    if (c.readFails) disk().readFails.insert(".\\x.jar");
    PackTwo();
    Extract();
    const fake::DiskFile& x = disk().files[".\\x.jar"];
    EXPECT_EQ(x.creations, c.rewritten ? 1 : 0) << c.label;
    EXPECT_EQ(x.data, c.rewritten ? "xxxx" : c.data) << c.label;
    EXPECT_EQ(x.lastWriteTime, kTimeX) << c.label;
    EXPECT_EQ(disk().files[".\\y.jar"].creations, 1) << c.label;
    EXPECT_EQ(Listed(), ".\\x.jar;.\\y.jar") << c.label;
    EXPECT_EQ(err(), c.report) << c.label;
    TearDown();
  }
}

// The record lets a later start of the same launcher trust the files it
// wrote without reading them; anything else is read and compared.
TEST_F(Extraction, TheRecordSparesReadingOnlyFilesOfThisLauncherThatNoOneChanged) {
  struct Case {
    const char* label;
    const char* launcherAfter;  // the stamp of the launcher at the second start
    bool changedInPlace;        // x.jar's bytes changed, size and time kept
    bool rewritten;
  } cases[] = {
      {"unchanged", "launcher-1", false, false},
      {"changed in place", "launcher-1", true, true},
      {"another launcher", "launcher-2", false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    fake::Get().ownExecutableStamp = "launcher-1";
    PackTwo();
    ExtractPackagedFiles();
    ASSERT_EQ(disk().files.count(".\\.corvid-extracted"), 1u) << c.label;
    fake::Get().ownExecutableStamp = c.launcherAfter;
    if (c.changedInPlace) disk().files[".\\x.jar"].data = "oldx";
    // A file that must be read can't be: only one the record vouches for is kept.
    disk().readFails.insert(".\\y.jar");
    const int yCreations = disk().files[".\\y.jar"].creations;
    gConfig.ClassPath = "a.jar";
    ExtractPackagedFiles();
    EXPECT_EQ(disk().files[".\\x.jar"].data, "xxxx") << c.label;
    EXPECT_EQ(disk().files[".\\x.jar"].creations, c.rewritten ? 2 : 1) << c.label;
    const bool vouched = std::string(c.launcherAfter) == "launcher-1";
    EXPECT_EQ(disk().files[".\\y.jar"].creations, yCreations + (vouched ? 0 : 1)) << c.label;
    EXPECT_EQ(err(), "") << c.label;
    TearDown();
  }
}

TEST_F(Extraction, AFileThatCantBeReplacedIsLeftAloneAndStaysOnTheClassPath) {
  for (const bool held : {true, false}) {
    SetUp();
    disk().files[".\\x.jar"] = fake::DiskFile{"old", 5, held};
    if (!held) disk().renameFails.insert(".\\x.jar");  // say, another user's file in a sticky folder
    PackTwo();
    Extract();
    EXPECT_EQ(disk().files[".\\x.jar"].data, "old") << held;
    EXPECT_EQ(disk().files[".\\y.jar"].data, "yy") << held;
    EXPECT_EQ(Listed(), ".\\x.jar;.\\y.jar") << held;
    EXPECT_EQ(err(), "") << held;
    // The copy that could not be put in place is gone again.
    const auto& j = disk().journal;
    EXPECT_EQ(std::vector<std::string>(j.begin(), j.begin() + 3),
              (std::vector<std::string>{"create .\\.corvid-4242-0.tmp", "settime .\\.corvid-4242-0.tmp",
                                        "delete .\\.corvid-4242-0.tmp"})) << held;
    EXPECT_EQ(disk().files.size(), 2u) << held;
  }
}

TEST_F(Extraction, FailuresThatStop) {
  // x.jar is entry 1 of 3: its temporary file is .corvid-4242-1.tmp.
  const std::string temporary = ".\\.corvid-4242-1.tmp";
  struct Case {
    const char* label;
    std::set<std::string> fake::Disk::*failures;
    std::string path;
    const char* reason;
  } cases[] = {
      {"create", &fake::Disk::createFails, temporary, "Access is denied.\r\n"},
      {"write", &fake::Disk::writeFails, temporary, ""},
      {"short write", &fake::Disk::shortWrites, temporary, ""},
      {"set time", &fake::Disk::timeSetFails, temporary, "Access is denied.\r\n"},
      {"rename", &fake::Disk::renameFails, ".\\x.jar", "Access is denied.\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake::Get().errorTexts[112] = "There is not enough space on the disk.\r\n";
    Pack({Entry("w.jar", "w", kTimeX), Entry("x.jar", "xxxx", kTimeX), Entry("y.jar", "yy", kTimeY)});
    (disk().*c.failures).insert(c.path);
    Extract();
    const std::string reason = *c.reason ? c.reason : "There is not enough space on the disk.\r\n";
    EXPECT_EQ(err(), "Error writing to file/directory: .\\x.jar\n\nReason: " + reason + "\n") << c.label;
    EXPECT_EQ(Listed(), "") << c.label;
    EXPECT_EQ(extracted.TableCount, 3) << c.label;
    EXPECT_EQ(disk().files[".\\w.jar"].data, "w") << c.label;  // written before the stop, kept
    EXPECT_EQ(disk().files.count(".\\y.jar"), 0u) << c.label;
    // Neither a part of x.jar nor its temporary file is left.
    EXPECT_EQ(disk().files.count(".\\x.jar"), 0u) << c.label;
    EXPECT_EQ(disk().files.count(temporary), 0u) << c.label;
    TearDown();
  }
}

TEST_F(Extraction, AFailedRewriteKeepsTheOldCopyWhole) {
  disk().files[".\\x.jar"] = fake::DiskFile{"old copy", 5};
  disk().shortWrites.insert(".\\.corvid-4242-0.tmp");
  PackTwo();
  Extract();
  EXPECT_NE(err().find("Error writing to file/directory: .\\x.jar"), std::string::npos) << err();
  EXPECT_EQ(disk().files[".\\x.jar"].data, "old copy");
  EXPECT_EQ(disk().files[".\\x.jar"].lastWriteTime, 5u);
  EXPECT_EQ(disk().files.size(), 1u);
}

TEST_F(Extraction, AMissingFolderIsAWriteErrorWithTheCreationsReason) {
  gConfig.ExtractDirMode = 1;
  disk().directories.erase(".");  // so the folder can't be made and nothing exists at the path
  PackTwo();
  Extract();
  EXPECT_EQ(err(), "Error writing to file/directory: .\\4A5B6C\\x.jar\n\nReason: The system cannot find the path specified.\r\n\n");
  EXPECT_EQ(Listed(), "");
}

TEST_F(Extraction, DamagedEntriesAreReportedByIndexAndStop) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::int32_t count;
    const char* index;
    bool firstWritten;
  };
  std::vector<std::uint8_t> evil = BuildPackagedTable({Entry("x.jar", "x", kTimeX), Entry("..\\evil.jar", "e", 1)});
  std::vector<std::uint8_t> short_ = BuildPackagedTable({Entry("x.jar", "x", kTimeX), Entry("y.jar", "yyyy", 1)});
  short_.pop_back();
  std::vector<std::uint8_t> negative = BuildPackagedTable({Entry("x.jar", "x", kTimeX)});
  negative[0] = negative[1] = negative[2] = negative[3] = 0xFF;
  const Case cases[] = {
      {"outside name", evil, 2, "1: ", true},
      {"data past the end", short_, 2, "1: ", true},
      {"negative count", negative, -1, "0: ", false},
      {"cut count", {1, 0}, 0, "0: ", false},
  };
  for (const Case& c : cases) {
    SetUp();
    PackBytes(c.bytes);
    Extract();
    EXPECT_EQ(err().rfind(std::string("Internal error RC000007 in packaged file entry ") + c.index, 0), 0u)
        << c.label << ": " << err();
    EXPECT_NE(err().find("Reason: "), std::string::npos) << c.label;
    EXPECT_EQ(Listed(), "") << c.label;
    EXPECT_EQ(extracted.TableCount, c.count) << c.label;
    EXPECT_EQ(disk().files.count(".\\x.jar"), c.firstWritten ? 1u : 0u) << c.label;
    EXPECT_EQ(disk().files.size(), c.firstWritten ? 1u : 0u) << c.label;
  }
}

TEST_F(Extraction, APathPastTheLimitIsAWriteErrorAndStops) {
  // The temporary folder leaves room for x.jar's path but not for the
  // longer name's.
  const std::string temporary = "C:\\" + std::string(kMaxExtractedPathLength - 3 - 41 - 6 - 4, 't');
  gConfig.ExtractDirMode = 2;
  disk().temporaryDirectory = temporary + "\\";
  fake::MakeFolders(temporary);
  gConfig.MainClassText = std::string(40, 'A');
  fake::Get().errorTexts[206] = "The filename or extension is too long.\r\n";
  Pack({Entry("x.jar", "x", kTimeX), Entry(std::string(20, 'y') + ".jar", "y", kTimeY)});
  Extract();
  const std::string longPath = temporary + "\\" + std::string(40, 'A') + "\\" + std::string(20, 'y') + ".jar";
  ASSERT_LE((temporary + "\\" + std::string(40, 'A') + "\\x.jar").size(), kMaxExtractedPathLength);
  ASSERT_GT(longPath.size(), kMaxExtractedPathLength);
  // The report holds as much of the path as a report takes, then the reason.
  EXPECT_EQ(err().rfind("Error writing to file/directory: " + longPath.substr(0, 1000), 0), 0u) << err().size();
  EXPECT_NE(err().find("\n\nReason: The filename or extension is too long.\r\n\n"), std::string::npos);
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(disk().files.count(longPath), 0u);
}

// Far past MAX_PATH, and three bytes to a character: the extraction folder
// of a deep install folder named in Japanese is still written.
TEST_F(Extraction, APathBeyondMaxPathInUtf8IsWritten) {
  std::string folder = "C:";
  for (int i = 0; i < 4; ++i) folder += "\\" + std::string("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E") + std::string(60, 'n');
  gConfig.ExtractDirMode = 2;
  disk().temporaryDirectory = folder + "\\";
  fake::MakeFolders(folder);
  gConfig.MainClassText = std::string(40, 'A');
  Pack({Entry("x.jar", "xxxx", kTimeX)});
  Extract();
  const std::string path = folder + "\\" + std::string(40, 'A') + "\\x.jar";
  ASSERT_GT(path.size(), 300u);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(Listed(), path);
  ASSERT_EQ(disk().files.count(path), 1u);
  EXPECT_EQ(disk().files[path].data, "xxxx");
}

TEST_F(Extraction, APathIsMeasuredInTheUtf16UnitsOfWindows) {
  const std::string folder = "C:\\" + std::string(kMaxExtractedPathLength - 259 + 200, 't');
  std::string name;
  for (int i = 0; i < 10; ++i) name += "\xE6\x97\xA5";  // 3 bytes, 1 unit
  // The longest path in units, 20 bytes longer in UTF-8, then one character more.
  for (const std::string& last : {name + ".jar", name + "x.jar"}) {
    SetUp();
    gConfig.ExtractDirMode = 2;
    disk().temporaryDirectory = folder + "\\";
    fake::MakeFolders(folder);
    gConfig.MainClassText = std::string(40, 'A');
    fake::Get().errorTexts[206] = "The filename or extension is too long.\r\n";
    Pack({Entry(last, "x", kTimeX)});
    Extract();
    const std::string path = folder + "\\" + std::string(40, 'A') + "\\" + last;
    const bool fits = last == name + ".jar";
    EXPECT_EQ(disk().files.count(path), fits ? 1u : 0u) << err();
    EXPECT_EQ(Listed(), fits ? path : "");
    EXPECT_EQ(err().empty(), fits) << err();
  }
}

TEST_F(Extraction, LoadingSkipsExtractionForTheServiceSwitches) {
  for (const char* first : {"-uninstall", "-install", "-other"}) {
    SetUp();
    auto& strings = fake::Get().strings;
    strings[1072] = "a.jar";
    strings[1104] = "0";
    strings[1136] = "-install";
    strings[1152] = "-uninstall";
    PackTwo();
    const bool extracts = LoadConfiguration(std::string(first));
    EXPECT_EQ(gConfig.FirstArgument, std::string(first));
    EXPECT_EQ(extracts, std::string(first) == "-other") << first;
    if (extracts) Extract();
    EXPECT_EQ(extracted.TableCount, extracts ? 2 : 0) << first;
    EXPECT_EQ(disk().files.size(), extracts ? 2u : 0u) << first;
    EXPECT_EQ(gConfig.ClassPath, "a.jar") << first;
    EXPECT_EQ(Listed(), extracts ? ".\\x.jar;.\\y.jar" : "") << first;
  }
}

}  // namespace
}  // namespace corvid
