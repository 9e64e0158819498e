#include <string>
#include <vector>

#include "formats/packaged_table.h"
#include "jvm/java_state.h"
#include "jvm/runtime_search.h"
#include "launcher/startup.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_vm.h"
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

TEST_F(StartupTest, UnreadableConfigurationIsReportedWithAFixedTextAndTouchesNothing) {
  struct Case {
    const char* what;
    os::ResourceStatus status;
    bool modulePathFails;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"no read right", {os::ResourceState::Unreadable, os::kErrorAccessDenied, ""}, false,
       "Internal error RC000008 reading the configuration of C:\\real\\corvid.exe\n\n"
       "Reason: Access is denied.\r\n\n"},
      {"no room to map it", {os::ResourceState::Unreadable, os::kErrorNotEnoughMemory, ""}, false,
       "Internal error RC000008 reading the configuration of C:\\real\\corvid.exe\n\n"
       "Reason: Not enough memory.\r\n\n"},
      // Without /proc neither the bundle nor the executable's path can be had:
      // the report names the program as it was started.
      {"no /proc", {os::ResourceState::Unreadable, os::kErrorFileNotFound, ""}, true,
       "Internal error RC000008 reading the configuration of C:\\app\\corvid.exe\n\n"
       "Reason: The system cannot find the file specified.\r\n\n"},
      {"damaged", {os::ResourceState::Unreadable, os::kErrorInvalidData, "the bundle has an unknown format version"},
       false,
       "Internal error RC000008 reading the configuration of C:\\real\\corvid.exe (the bundle has an unknown "
       "format version)\n\nReason: The data is invalid.\r\n\n"},
      {"none at all", {os::ResourceState::Absent, os::kErrorResourceDataNotFound, ""}, false,
       "Internal error RC000008 reading the configuration of C:\\real\\corvid.exe\n\n"
       "Reason: The specified image file did not contain a resource section.\r\n\n"},
  };
  for (const Case& c : cases) {
    fake::ResetMachine();
    UseShippedSlots();
    // What the slots would ask for, were they trusted: the realtime class, an
    // INI file, the instance lock and an extraction.
    SetSlot("PriorityClass", "0");
    SetSlot("AllowMultipleInstances", "0");
    SetSlot("IniFile", "app.ini");
    SetSlot("ExtractDirMode", "0");
    fake::PutFile("app.ini");
    fake::PutIniValue("C:\\app\\app.ini", "Application Configuration", "JvmOptions", "-Xmx1g");
    fake::Get().blocks[kPackagedFileTableId] =
        BuildPackagedTable({PackagedFileInput{"x.jar", 1, std::vector<std::uint8_t>{'x'}}});
    fake::Get().errorTexts[os::kErrorNotEnoughMemory] = "Not enough memory.\r\n";
    fake::Get().errorTexts[os::kErrorInvalidData] = "The data is invalid.\r\n";
    fake::Get().errorTexts[os::kErrorResourceDataNotFound] =
        "The specified image file did not contain a resource section.\r\n";
    fake::Get().resourceStatus = c.status;
    fake::Get().modulePath = "C:\\real\\corvid.exe";
    fake::Get().modulePathFails = c.modulePathFails;

    EXPECT_EQ(Run({"arg"}), -1) << c.what;
    EXPECT_EQ(fake::Get().standardError, c.report) << c.what;
    EXPECT_EQ(fake::Get().standardOutput, "") << c.what;
    EXPECT_TRUE(fake::Get().priorityCalls.empty()) << c.what;
    EXPECT_TRUE(fake::Get().createdMutexes.empty()) << c.what;
    EXPECT_TRUE(fake::Get().directoryChanges.empty()) << c.what;
    EXPECT_TRUE(fake::GetDisk().journal.empty()) << c.what;
    EXPECT_EQ(fake::Get().loadStringCalls, 0) << c.what;
    EXPECT_EQ(gConfig.JvmOptions, "") << c.what;
  }
}

TEST_F(StartupTest, ReadableConfigurationRunsAsBefore) {
  SetSlot("PriorityClass", "4");
  Run({});
  EXPECT_EQ(fake::Get().priorityCalls, std::vector<std::uint32_t>{0x4000});
  EXPECT_EQ(fake::Get().standardError.find("RC000008"), std::string::npos);
}

// Every way a console run ends once the VM exists goes through
// DestroyJavaVM, after the failure has been reported: the VM then finishes
// the application's threads and runs its shutdown hooks.
class EndOfRun : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    fake::MakeFolders("C:\\app");
    fake::MakeFolders("C:\\start");
    fakevm::InstallLibrary("JRE\\bin\\client\\jvm.dll");
    fakevm::Get().classes.insert("corvid/placeholder/Main");
  }
};

TEST_F(EndOfRun, EveryEndWithAVmDestroysItAfterTheReport) {
  const struct {
    const char* name;
    void (*arrange)();
    int code;
    const char* report;  // the last line on standard error, or empty
  } cases[] = {
      {"main returns", [] {}, 0, ""},
      {"main throws", [] { fakevm::Get().mainThrows = true; }, -1,
       "Error invoking method: main(java/lang/String[])"},
      {"class not found", [] { fakevm::Get().classes.erase("corvid/placeholder/Main"); }, -1,
       "Error locating class: corvid/placeholder/Main"},
      {"method not found", [] { fakevm::Get().missingMethods.insert("corvid/placeholder/Main.main"); }, -1,
       "Error locating method: main(java/lang/String[])"},
      {"log file fails", [] { fakevm::Get().unopenableFiles.insert("tssvr.log"); }, -1,
       "Error instantiating object: java/io/FileOutputStream"},
      {"argument array fails", [] { fakevm::Get().arrayFails = true; }, -1,
       "Error instantiating object: java/lang/String[]"},
      {"working directory fails", [] { fake::GetDisk().directories.erase("C:\\start"); }, -1,
       "Error accessing file/directory: C:\\start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    std::string reportedBeforeDestroy = "<not destroyed>";
    fakevm::Get().duringDestroy = [&] { reportedBeforeDestroy = fake::Get().standardError; };
    EXPECT_EQ(Run({"arg"}), c.code);
    const auto& vm = fakevm::Get();
    EXPECT_EQ(vm.destroyCalls, 1);
    // The creating thread leaves the VM first, then waits in DestroyJavaVM;
    // the library goes last.
    ASSERT_GE(vm.calls.size(), 2u);
    EXPECT_EQ(vm.calls[vm.calls.size() - 2], "DetachCurrentThread");
    EXPECT_EQ(vm.calls.back(), "DestroyJavaVM");
    EXPECT_EQ(fake::JavaOs().freedLibraries.size(), 1u);
    EXPECT_EQ(gJava.Vm, nullptr);
    EXPECT_EQ(reportedBeforeDestroy, fake::Get().standardError);
    if (*c.report == '\0') {
      EXPECT_EQ(fake::Get().standardError, "");
    } else {
      EXPECT_NE(fake::Get().standardError.find(c.report), std::string::npos) << fake::Get().standardError;
    }
    TearDown();
  }
}

TEST_F(EndOfRun, NoVmNoDestroy) {
  // A VM that could not be created runs nothing: there is nothing to end.
  fakevm::Get().createResult = -1;
  EXPECT_EQ(Run({}), -1);
  EXPECT_EQ(fakevm::Get().createCalls, 1);
  EXPECT_EQ(fakevm::Get().destroyCalls, 0);
  EXPECT_NE(fake::Get().standardError.find("Unable to create JVM instance"), std::string::npos)
      << fake::Get().standardError << fake::Get().standardOutput;
}

}  // namespace
}  // namespace corvid
