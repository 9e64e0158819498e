#include <string>
#include <vector>

#include "launcher/startup.h"
#include "tests/unit/test_support.h"

namespace corvid {
namespace {

using testing::LauncherTest;
using testing::SetSlot;
using testing::UseShippedSlots;

class StartupTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    UseShippedSlots();
    fake::Get().currentDirectory = "C:\\start";
  }

  // Runs the entry point; an ExitProcess call gives its code.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\app\\corvid.exe");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
      return LauncherMain(static_cast<int>(args.size()), argv.data());
    } catch (const fake::ExitCalled& e) {
      return e.code;
    }
  }
};

TEST_F(StartupTest, CleanupChildFormLoadsNoConfigurationAndKeepsTheDirectory) {
  EXPECT_EQ(Run({"-cvremovetemporaryjarfiles", "1234"}), 0);
  EXPECT_TRUE(fake::Get().directoryChanges.empty());
  EXPECT_EQ(gConfig.JvmOptions, "");
  EXPECT_FALSE(gConfig.FirstArgument.has_value());
}

TEST_F(StartupTest, NearMissesOfTheCleanupFormAreOrdinaryRuns) {
  const std::vector<std::vector<std::string>> rows = {
      {"-cvremovetemporaryjarfiles", "1234", "extra"},
      {"-CVREMOVETEMPORARYJARFILES", "1234"},
      {"-cvremovetemporaryjarfiles"},
  };
  for (const auto& row : rows) {
    gConfig = LauncherConfig();
    fake::Get().directoryChanges.clear();
    Run(row);
    EXPECT_EQ(gConfig.FirstArgument, row[0]);
    EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000") << row[0];
    EXPECT_EQ(fake::Get().directoryChanges, std::vector<std::string>{"C:\\app"});
  }
}

TEST_F(StartupTest, SavesTheStartDirectoryAndEntersTheExecutableFolder) {
  Run({"arg"});
  EXPECT_EQ(gConfig.StartDirectory, "C:\\start");
  EXPECT_EQ(gConfig.FirstArgument, "arg");
  ASSERT_FALSE(fake::Get().directoryChanges.empty());
  EXPECT_EQ(fake::Get().directoryChanges.front(), "C:\\app");
}

TEST_F(StartupTest, NoArgumentLeavesFirstArgumentUnset) {
  Run({});
  EXPECT_FALSE(gConfig.FirstArgument.has_value());
}

TEST_F(StartupTest, UnreadableStartDirectoryIsReportedWithZero) {
  fake::Get().currentDirectoryFails = true;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(fake::Get().standardError,
            "Error accessing file/directory: CURRENT_DIR\n\nReason: Access is denied.\r\n\n");
  EXPECT_EQ(gConfig.JvmOptions, "");  // nothing loaded
}

TEST_F(StartupTest, UnknownModulePathIsReportedAndStartUpGoesOn) {
  fake::Get().modulePathFails = true;
  fake::Get().errorTexts[122] = "The data area passed to a system call is too small.\r\n";
  Run({});
  EXPECT_EQ(fake::Get().standardError.rfind(
                "Error accessing file/directory: CURRENT_EXE\n\nReason: The data area passed to a "
                "system call is too small.\r\n\n",
                0),
            0u);
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
}

TEST_F(StartupTest, UnenterableExecutableFolderIsReportedWithTheFolder) {
  fake::Get().modulePath = "D:\\gone\\corvid.exe";
  Run({});
  EXPECT_EQ(fake::Get().standardError.rfind("Error accessing file/directory: D:\\gone\n\nReason: ", 0), 0u);
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
}

TEST_F(StartupTest, ServiceOnlyRefusesWithZeroWhenAServiceIsNamed) {
  SetSlot("ServiceName", "CorvidSvc");
  SetSlot("ServiceOnly", "1");
  EXPECT_EQ(Run({"some", "args"}), 0);
  EXPECT_EQ(fake::Get().standardOutput, "This program can only be run as a service.\n");
  EXPECT_TRUE(fake::Get().createdMutexes.empty());
}

TEST_F(StartupTest, ServiceOnlyWithoutServiceNameRunsTheApplication) {
  SetSlot("ServiceOnly", "1");
  SetSlot("AllowMultipleInstances", "0");
  EXPECT_EQ(Run({}), -1);  // reaches the VM step, which finds no runtime here
  EXPECT_EQ(fake::Get().standardOutput.find("only be run as a service"), std::string::npos);
  EXPECT_EQ(fake::Get().createdMutexes, std::vector<std::string>{"corvid/placeholder/Main"});
}

TEST_F(StartupTest, SecondInstanceIsRefusedWithZero) {
  SetSlot("AllowMultipleInstances", "0");
  fake::Get().existingMutexes.insert("corvid/placeholder/Main");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(fake::Get().standardError, "An instance of this program is already running.\n");
  EXPECT_TRUE(fake::Get().createdMutexes.empty());
}

TEST_F(StartupTest, AMutexThatCantBeHadIsReportedWithItsPlaceAndNothingRuns) {
  SetSlot("AllowMultipleInstances", "0");
  fake::Get().mutexCreateError = os::kErrorAccessDenied;
  fake::Get().mutexFailurePlace = "/home/u/.cache/corvid";
  EXPECT_EQ(Run({}), -1);
  EXPECT_EQ(fake::Get().standardError,
            "Error accessing file/directory: /home/u/.cache/corvid\n\nReason: Access is denied.\r\n\n");
  EXPECT_TRUE(fake::Get().createdMutexes.empty());
}

TEST_F(StartupTest, AMutexTakenByAStartAtTheSameMomentRefusesLikeARunningInstance) {
  SetSlot("AllowMultipleInstances", "0");
  fake::Get().mutexCreateError = os::kErrorAlreadyExists;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(fake::Get().standardError, "An instance of this program is already running.\n");
}

TEST_F(StartupTest, StandardStreamsAreReservedFirstInEveryForm) {
  const std::vector<std::vector<std::string>> rows = {{}, {"-cvremovetemporaryjarfiles", "1234"}};
  for (const auto& row : rows) {
    fake::Get().standardStreamReservations = 0;
    Run(row);
    EXPECT_EQ(fake::Get().standardStreamReservations, 1) << row.size();
  }
}

TEST_F(StartupTest, MultipleInstancesAllowedTakesNoMutex) {
  fake::Get().existingMutexes.insert("corvid/placeholder/Main");
  EXPECT_EQ(Run({}), -1);
  EXPECT_TRUE(fake::Get().createdMutexes.empty());
  EXPECT_EQ(fake::Get().standardError.find("already running"), std::string::npos);
}

}  // namespace
}  // namespace corvid
