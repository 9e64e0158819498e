// The cleanup child and its start, against the fake disk and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archives/archives.h"
#include "base/config.h"
#include "formats/packaged_table.h"
#include "launcher/startup.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_threads.h"

namespace corvid {
namespace {

PackagedFileInput Entry(std::string name) { return PackagedFileInput{std::move(name), 1, {'d'}}; }

class Cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetMachine();
    fake::Get().modulePath = "C:\\app\\corvid.exe";
    fake::Get().currentDirectory = "C:\\work";
    fake::Get().strings[1200] = "4A5B6C";
    fake::Get().strings[1600] = "Error accessing file/directory: %s";
  }
  void TearDown() override { fake::ResetMachine(); }
  void Pack(const std::vector<PackagedFileInput>& files) {
    fake::Get().blocks[kPackagedFileTableId] = BuildPackagedTable(files);
  }
  void Put(const std::string& path, bool held = false) { disk().files[path] = fake::DiskFile{"d", 1, held}; }
  fake::Disk& disk() { return fake::GetDisk(); }
};

TEST_F(Cleanup, SpawnStartsTheChildWithItsExactCommandLine) {
  fake::Get().modulePath = "C:\\App\\prog.exe";
  SpawnCleanup();
  // The ends of the stop call, of the main call and the exit hook each ask
  // again: one child waits for the process.
  SpawnCleanup();
  SpawnCleanup();
  ASSERT_EQ(disk().started.size(), 1u);
  const os::ChildCommand& child = disk().started[0];
  EXPECT_EQ(child.program, "C:\\App\\prog.exe");
  EXPECT_EQ(child.commandLine, "\"C:\\App\\prog.exe\" -cvremovetemporaryjarfiles 4242");
  EXPECT_EQ(child.arguments, (std::vector<std::string>{"C:\\App\\prog.exe", "-cvremovetemporaryjarfiles", "4242"}));
}

TEST_F(Cleanup, SpawnStartsTheRunningImageAndReportsAFailedStart) {
  // On Linux the path may name a file that replaced the running one.
  disk().ownImageProgram = "/proc/self/exe";
  SpawnCleanup();
  ASSERT_EQ(disk().started.size(), 1u);
  EXPECT_EQ(disk().started[0].program, "/proc/self/exe");
  EXPECT_EQ(disk().started[0].arguments[0], "C:\\app\\corvid.exe");
  EXPECT_EQ(fake::Get().standardError, "");

  SetUp();
  disk().startFails = true;
  SpawnCleanup();
  EXPECT_EQ(fake::Get().standardError,
            "Internal error RC000016 starting the cleanup child of C:\\app\\corvid.exe\n\n"
            "Reason: The system cannot find the file specified.\r\n\n");
  SetUp();
  fake::Get().modulePathFails = true;
  SpawnCleanup();
  EXPECT_EQ(disk().started.size(), 0u);
  EXPECT_EQ(fake::Get().standardError.rfind("Internal error RC000016 starting the cleanup child of this program\n", 0), 0u);
}

TEST_F(Cleanup, ChildWaitsThenDeletesTheFilesAndTheFolderPerMode) {
  struct Case {
    const char* mode;
    const char* folder;
    bool folderRemoved;
  } cases[] = {
      {"0", "C:\\app", false},  // the folder still holds the executable
      {"1", "C:\\app\\4A5B6C", true},
      {"2", "C:\\Temp\\4A5B6C", true},
      {"", "C:\\app", false},  // an empty slot reads as 0
  };
  for (const Case& c : cases) {
    SetUp();
    fake::Get().strings[1104] = c.mode;
    const std::string folder = c.folder;
    fake::MakeFolders(folder);
    Put("C:\\app\\corvid.exe");
    Put(folder + "\\x.jar");
    Put(folder + "\\y.jar");
    Put(".\\x.jar");  // relative to the child's own current directory: not the one extracted
    Pack({Entry("x.jar"), Entry("y.jar")});
    RemoveExtractedFilesChild(777);
    std::vector<std::string> expected = {"wait 777 30000"};
    const std::string lock = folder + "\\.corvid-instances.lock";
    // Modes 1 and 2 lock their own folder; the executable's folder has no lock.
    if (c.folderRemoved) expected.insert(expected.end(), {"create " + lock, "lock exclusive " + lock});
    expected.insert(expected.end(), {"delete " + folder + "\\x.jar", "delete " + folder + "\\y.jar"});
    if (c.folderRemoved) expected.insert(expected.end(), {"delete " + lock, "rmdir " + folder});
    EXPECT_EQ(disk().journal, expected) << c.mode;
    EXPECT_EQ(disk().files.count("C:\\app\\corvid.exe"), 1u);
    EXPECT_EQ(disk().files.count(".\\x.jar"), 1u);
  }
}

TEST_F(Cleanup, ChildDeletesFilesOfUtf8NamesFromEitherForm) {
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.jar";
  fake::Get().strings[1104] = "0";
  Put("C:\\app\\corvid.exe");
  Put("C:\\app\\" + greek);
  Put("C:\\app\\caf\xC3\xA9.jar");
  Pack({Entry(greek)});
  RemoveExtractedFilesChild(777);
  // An earlier release's table: code page 1252.
  fake::Get().blocks[kPackagedFileTableId] = {1, 0, 0, 0, 'c', 'a', 'f', 0xE9, '.', 'j', 'a', 'r', 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  RemoveExtractedFilesChild(777);
  EXPECT_EQ(disk().journal, (std::vector<std::string>{"wait 777 30000", "delete C:\\app\\" + greek,
                                                      "wait 777 30000", "delete C:\\app\\caf\xC3\xA9.jar"}));
  EXPECT_EQ(disk().files.count("C:\\app\\" + greek), 0u);
  EXPECT_EQ(disk().files.count("C:\\app\\caf\xC3\xA9.jar"), 0u);
}

TEST_F(Cleanup, ChildNeverDeletesTheLauncherOfTheExecutablesFolder) {
  fake::Get().strings[1104] = "0";
  Put("C:\\app\\corvid.exe");
  Put("C:\\app\\y.jar");
  Pack({Entry("corvid.exe"), Entry("y.jar")});
  RemoveExtractedFilesChild(777);
  EXPECT_EQ(disk().files.count("C:\\app\\corvid.exe"), 1u);
  EXPECT_EQ(disk().files.count("C:\\app\\y.jar"), 0u);
}

TEST_F(Cleanup, AFileStillHeldStaysAndSoDoesItsFolder) {
  fake::Get().strings[1104] = "1";
  fake::MakeFolders("C:\\app\\4A5B6C");
  Put("C:\\app\\4A5B6C\\x.jar", true);
  Put("C:\\app\\4A5B6C\\y.jar");
  Pack({Entry("x.jar"), Entry("y.jar")});
  RemoveExtractedFilesChild(777);
  EXPECT_EQ(disk().files.count("C:\\app\\4A5B6C\\x.jar"), 1u);
  EXPECT_EQ(disk().files.count("C:\\app\\4A5B6C\\y.jar"), 0u);
  EXPECT_EQ(disk().directories.count("C:\\app\\4A5B6C"), 1u);
}

TEST_F(Cleanup, AFileReleasedByTheEndedParentIsDeleted) {
  fake::Get().strings[1104] = "1";
  fake::MakeFolders("C:\\app\\4A5B6C");
  Put("C:\\app\\4A5B6C\\x.jar", true);
  disk().releasedAfterWait = {"C:\\app\\4A5B6C\\x.jar"};
  Pack({Entry("x.jar")});
  RemoveExtractedFilesChild(777);
  EXPECT_TRUE(disk().files.empty());
  EXPECT_EQ(disk().directories.count("C:\\app\\4A5B6C"), 0u);
}

TEST_F(Cleanup, ChildWithoutTableOnlyWaits) {
  for (bool shipped : {false, true}) {
    SetUp();
    if (shipped) Pack({});
    Put("C:\\Temp\\4A5B6C\\x.jar");
    RemoveExtractedFilesChild(5);
    EXPECT_EQ(disk().journal, std::vector<std::string>{"wait 5 30000"});
  }
}

TEST_F(Cleanup, ChildWithoutTemporaryDirectoryReportsAndDeletesNothing) {
  fake::Get().strings[1104] = "2";
  disk().temporaryDirectory.reset();
  Put("C:\\Temp\\4A5B6C\\x.jar");
  Pack({Entry("x.jar")});
  RemoveExtractedFilesChild(5);
  EXPECT_EQ(fake::Get().standardError, "Error accessing file/directory: TEMP_PATH\n\nReason: Access is denied.\r\n\n");
  EXPECT_EQ(disk().files.size(), 1u);
}

TEST_F(Cleanup, ChildDeletesTheGoodEntriesBeforeADamagedOne) {
  fake::Get().strings[1104] = "1";
  fake::MakeFolders("C:\\app\\4A5B6C");
  Put("C:\\app\\4A5B6C\\x.jar");
  Put("C:\\app\\evil.jar");
  Pack({Entry("x.jar"), Entry("..\\evil.jar")});
  RemoveExtractedFilesChild(5);
  EXPECT_EQ(disk().files.count("C:\\app\\4A5B6C\\x.jar"), 0u);
  EXPECT_EQ(disk().files.count("C:\\app\\evil.jar"), 1u);
}

TEST_F(Cleanup, TheEntryPointRunsOnlyTheChildForItsExactForm) {
  Pack({Entry("x.jar")});
  fake::Get().strings[1104] = "0";
  Put("C:\\app\\x.jar");
  Put("C:\\app\\corvid.exe");
  char program[] = "corvid", sw[] = "-cvremovetemporaryjarfiles", pid[] = "4343";
  char* argv[] = {program, sw, pid, nullptr};
  EXPECT_EQ(LauncherMain(3, argv), 0);
  EXPECT_EQ(disk().journal, (std::vector<std::string>{"wait 4343 30000", "delete C:\\app\\x.jar"}));
  EXPECT_FALSE(gConfig.FirstArgument.has_value());  // nothing was loaded
}

constexpr const char* kFolder = "C:\\Temp\\4A5B6C";
constexpr const char* kLock = "C:\\Temp\\4A5B6C\\.corvid-instances.lock";

TEST_F(Cleanup, ChildRemovesAFolderOnlyWhenNoInstanceUsesIt) {
  struct Case {
    const char* label;
    std::function<void(fake::Disk&)> arrange;
    bool removed;
  } cases[] = {
      {"no instance left", [](fake::Disk&) {}, true},
      {"an instance shares the lock", [](fake::Disk& d) { d.files[kLock].sharedLocksOfOthers = 1; }, false},
      {"another child holds it alone", [](fake::Disk& d) { d.files[kLock].exclusiveLockOfOther = true; }, false},
      {"the parent outlives the wait", [](fake::Disk& d) { d.parentOutlivesWait = true; }, false},
      // Another child removed the file this one opened, and a new instance
      // made a new one since: that folder is the new instance's.
      {"the lock file was replaced meanwhile",
       [](fake::Disk& d) {
         d.beforeLock = [&d](const std::string& path) {
           d.files.erase(path);
           d.files[path].identity = 99;
           d.beforeLock = nullptr;
         };
       },
       false},
  };
  for (const Case& c : cases) {
    SetUp();
    fake::Get().strings[1104] = "2";
    fake::MakeFolders(kFolder);
    Put(std::string(kFolder) + "\\x.jar");
    disk().files[kLock].identity = 7;
    Pack({Entry("x.jar")});
    c.arrange(disk());
    RemoveExtractedFilesChild(777);
    EXPECT_EQ(disk().files.count(std::string(kFolder) + "\\x.jar"), c.removed ? 0u : 1u) << c.label;
    EXPECT_EQ(disk().files.count(kLock), c.removed ? 0u : 1u) << c.label;
    EXPECT_EQ(disk().directories.count(kFolder), c.removed ? 0u : 1u) << c.label;
    EXPECT_EQ(disk().openLockFiles, 0) << c.label;
  }
}

TEST_F(Cleanup, ChildLeavesEveryModeAloneWhileTheParentRuns) {
  for (const char* mode : {"0", "1", "2"}) {
    SetUp();
    fake::Get().strings[1104] = mode;
    disk().parentOutlivesWait = true;
    Put("C:\\app\\x.jar");
    Pack({Entry("x.jar")});
    RemoveExtractedFilesChild(777);
    EXPECT_EQ(disk().journal, std::vector<std::string>{"wait 777 30000"}) << mode;
  }
}

TEST_F(Cleanup, ChildOfAFolderThatIsGoneMakesNothing) {
  fake::Get().strings[1104] = "2";
  Pack({Entry("x.jar")});
  RemoveExtractedFilesChild(777);
  EXPECT_EQ(disk().journal, std::vector<std::string>{"wait 777 30000"});
  EXPECT_EQ(disk().directories.count(kFolder), 0u);
}

TEST_F(Cleanup, OnlyTheTestVariableShortensTheWait) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {{"250", "wait 5 250"}, {"0", "wait 5 0"}, {"99999", "wait 5 30000"},
               {"-1", "wait 5 30000"}, {"1e3", "wait 5 30000"}, {"", "wait 5 30000"}};
  for (const Case& c : cases) {
    SetUp();
    fake::Get().environment["CORVID_TEST_ONLY_CLEANUP_WAIT_MS"] = c.value;
    RemoveExtractedFilesChild(5);
    EXPECT_EQ(disk().journal, std::vector<std::string>{c.expected}) << c.value;
  }
}

class SharedFolder : public Cleanup {
 protected:
  void SetUp() override {
    Cleanup::SetUp();
    gConfig.MsgAccessError = "Error accessing file/directory: %s";
    gConfig.MsgWriteError = "Error writing to file/directory: %s";
    gConfig.MainClassText = "4A5B6C";
    gConfig.ExtractDirMode = 2;
    fake::Get().strings[1104] = "2";
    Pack({Entry("x.jar")});
  }
  bool Extracted() { return disk().files.count(std::string(kFolder) + "\\x.jar") == 1; }
};

TEST_F(SharedFolder, AStartLocksTheFolderBeforeWritingAndKeepsItFromTheChild) {
  const ExtractionResult extracted = ExtractPackagedFiles();
  const std::vector<std::string> start = {"mkdir " + std::string(kFolder), "create " + std::string(kLock),
                                          "lock shared " + std::string(kLock)};
  ASSERT_GE(disk().journal.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(disk().journal.begin(), disk().journal.begin() + 3), start);
  // The file itself is written under a temporary name while the lock is held.
  EXPECT_EQ(disk().journal[3], "create " + std::string(kFolder) + "\\.corvid-4242-0.tmp");
  EXPECT_EQ(disk().openLockFiles, 1);  // held, never closed
  // The lock file is no class path entry.
  EXPECT_EQ(extracted.ClassPath, std::vector<std::string>{std::string(kFolder) + "\\x.jar"});

  // The child of another instance that ended meanwhile.
  RemoveExtractedFilesChild(777);
  EXPECT_TRUE(Extracted());
  EXPECT_EQ(disk().files.count(kLock), 1u);
  EXPECT_EQ(disk().directories.count(kFolder), 1u);
}

TEST_F(SharedFolder, AStartThatMeetsARemovingChildStartsOverInANewFolder) {
  struct Case {
    const char* label;
    std::function<void(fake::Disk&)> arrange;
  } cases[] = {
      // The child holds the lock alone for two attempts, then removes the
      // lock file and the folder and lets go.
      {"child still deleting",
       [](fake::Disk& d) {
         d.files[kLock].exclusiveLockOfOther = true;
         d.beforeLock = [&d, calls = 0](const std::string&) mutable {
           if (++calls != 3) return;
           d.files.erase(std::string(kFolder) + "\\x.jar");
           d.files.erase(kLock);
           d.directories.erase(kFolder);
         };
       }},
      // The child removed the lock file this start had opened, and let go
      // before the start locked it: locked, but no longer the folder's lock.
      {"child let go of a removed lock file",
       [](fake::Disk& d) {
         d.beforeLock = [&d](const std::string& path) {
           d.files.erase(path);
           d.beforeLock = nullptr;
         };
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    fake::MakeFolders(kFolder);
    disk().files[kLock].identity = 7;
    c.arrange(disk());
    ExtractPackagedFiles();
    EXPECT_TRUE(Extracted()) << c.label;
    EXPECT_EQ(disk().directories.count(kFolder), 1u) << c.label;
    ASSERT_EQ(disk().files.count(kLock), 1u) << c.label;
    EXPECT_NE(disk().files[kLock].identity, 7u) << c.label;  // a new lock file, which this start holds
    EXPECT_FALSE(fake::Threads().sleeps.empty()) << c.label;
    EXPECT_EQ(disk().journal.back(),
              "rename " + std::string(kFolder) + "\\.corvid-4242-0.tmp " + std::string(kFolder) + "\\x.jar")
        << c.label;
    // A child now finds the new lock shared and removes nothing.
    disk().beforeLock = nullptr;
    RemoveExtractedFilesChild(777);
    EXPECT_TRUE(Extracted()) << c.label;
  }
}

TEST_F(SharedFolder, AStartGivesUpOnTheLockAfterBoundedRetries) {
  fake::MakeFolders(kFolder);
  disk().files[kLock].exclusiveLockOfOther = true;
  EXPECT_FALSE(ShareExtractDir(kFolder));
  const auto& sleeps = fake::Threads().sleeps;
  EXPECT_EQ(sleeps.size(), 49u);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 20u), 49);
  EXPECT_EQ(disk().openLockFiles, 0);
}

}  // namespace
}  // namespace corvid
