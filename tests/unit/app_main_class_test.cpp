#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_class.h"
#include "jvm/java_error.h"
#include "jvm/jvm_creation.h"
#include "service/capture.h"
#include "tests/fakes/fake_console_screen.h"
#include "tests/fakes/fake_threads.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

class MainClass : public testing::CreatedVmTest {
 protected:
  static bool Run(std::vector<const char*> args, bool stopCall = false) {
    return RunMainClass(static_cast<int>(args.size()), args.data(), stopCall, testing::RunDifferences());
  }

  static std::size_t CallIndex(const std::string& call) {
    const auto& calls = fakevm::Get().calls;
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  }
};

TEST_F(MainClass, ArgumentsAreTheLeadingListThenTheCommandLineOrAppOptions) {
  const struct {
    const char* name;
    const char* leading;
    const char* appOptions;
    std::vector<const char*> commandLine;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"no arguments: AppOptions", "", "-debug  x", {}, {u"-debug", u"", u"x"}},
      {"command line replaces AppOptions", "", "-debug", {"a", "b c"}, {u"a", u"b c"}},
      {"leading first", "one two", "-debug", {"a", "b"}, {u"one", u"two", u"a", u"b"}},
      {"leading with AppOptions", "\"l 1\"", "x", {}, {u"l 1", u"x"}},
      {"everything empty", "", "", {}, {}},
      {"empty command-line argument kept", "", "x", {""}, {u""}},
      {"UTF-8 beyond ASCII and beyond U+FFFF", "", "", {"J\xC3\xBCrgen", "\xE6\x97\xA5\xF0\x9F\x98\x80"},
       {u"J\u00FCrgen", u"\u65E5\U0001F600"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gConfig.LeadingAppOptions = c.leading;
    gConfig.AppOptions = c.appOptions;
    ASSERT_TRUE(Run(c.commandLine));
    const auto& vm = fakevm::Get();
    EXPECT_EQ(vm.mainCalls, 1);
    EXPECT_FALSE(vm.mainArrayWasNull);
    EXPECT_EQ(vm.mainArguments, c.expected);
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(MainClass, StepsRunInOrderOnTheCreatingThread) {
  gConfig.StdOutMode = 1;
  gConfig.StartDirectory = "C:\\start";
  ASSERT_TRUE(Run({"a"}));
  EXPECT_EQ(fake::Get().directoryChanges, std::vector<std::string>{"C:\\start"});
  const std::size_t setOut = CallIndex("CallStaticVoidMethod java/lang/System.setOut");
  const std::size_t userDir = CallIndex("NewString user.dir");
  const std::size_t findMain = CallIndex("FindClass app/Main");
  const std::size_t callMain = CallIndex("CallStaticVoidMethod app/Main.main");
  EXPECT_LT(setOut, userDir);
  EXPECT_LT(userDir, findMain);
  EXPECT_LT(findMain, callMain);
  EXPECT_LT(callMain, fakevm::Get().calls.size());
  EXPECT_TRUE(fakevm::Get().attachVersions.empty());
  EXPECT_EQ(fakevm::Get().detachCalls, 0);
  EXPECT_EQ(fakevm::Property("user.dir"), u"C:\\start");
}

TEST_F(MainClass, EarlyWorkingDirectoryMeansNoChangeHere) {
  gConfig.EarlyWorkingDirectory = true;
  gConfig.StartDirectory = "C:\\start";
  gConfig.WorkingDirectory = "C:\\work";
  ASSERT_TRUE(Run({}));
  EXPECT_TRUE(fake::Get().directoryChanges.empty());
}

TEST_F(MainClass, FailuresReportTheirMessage) {
  const struct {
    const char* name;
    void (*arrange)();
    const char* report;
    bool described;
  } cases[] = {
      {"class not found", [] { fakevm::Get().classes.erase("app/Main"); }, "Error locating class: app/Main\n", true},
      {"main not found", [] { fakevm::Get().missingMethods.insert("app/Main.main"); },
       "Error locating method: main(java/lang/String[])\n", true},
      {"main throws", [] { fakevm::Get().mainThrows = true; },
       "Error invoking method: main(java/lang/String[])\n", true},
      {"array refused", [] { fakevm::Get().arrayFails = true; },
       "Error instantiating object: java/lang/String[]\n", true},
      {"argument string refused", [] { fakevm::Get().failingString = "bad"; },
       "Error instantiating object: java/lang/String\n", true},
      {"argument not stored", [] { fakevm::Get().storeThrows = true; },
       "Error assigning string argument: first\n", true},
      {"late directory missing", [] { gConfig.StartDirectory = "C:\\gone"; },
       "Error accessing file/directory: C:\\gone\n\nReason: The system cannot find the file specified.\r\n\n",
       false},
      {"log file cannot be opened",
       [] {
         gConfig.StdOutMode = 1;
         fakevm::Get().unopenableFiles.insert("tssvr.log");
       },
       "Error instantiating object: java/io/FileOutputStream\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_FALSE(Run({"first", "bad"}));
    EXPECT_EQ(Err(), c.report);
    EXPECT_EQ(fakevm::Get().describeCalls, c.described ? 1 : 0);
    EXPECT_FALSE(fakevm::Get().pending);
  }
}

TEST_F(MainClass, StopCallAttachesWithItsOwnEnvironmentAndDetachesOnEveryPath) {
  gConfig.StdOutMode = 1;
  gConfig.StartDirectory = "C:\\start";
  gConfig.AppOptions = "stop";
  ASSERT_TRUE(Run({}, true));
  const auto& vm = fakevm::Get();
  EXPECT_EQ(vm.attachVersions, std::vector<jint>{JNI_VERSION_1_2});
  EXPECT_EQ(vm.attachNames, std::vector<std::string>{"Corvid stopper thread"});
  EXPECT_EQ(vm.detachCalls, 1);
  EXPECT_EQ(vm.mainArguments, std::vector<std::u16string>{u"stop"});
  // A stop call changes no directory and redirects nothing, but sets the
  // properties again.
  EXPECT_TRUE(fake::Get().directoryChanges.empty());
  EXPECT_EQ(vm.out, nullptr);
  EXPECT_EQ(fakevm::Property("user.dir"), u"C:\\app");
  EXPECT_EQ(CallIndex("DetachCurrentThread"), vm.calls.size() - 1);

  for (const bool throws : {true, false}) {
    SCOPED_TRACE(throws ? "main throws" : "class missing");
    SetUp();
    if (throws) {
      fakevm::Get().mainThrows = true;
    } else {
      fakevm::Get().classes.erase("app/Main");
    }
    EXPECT_FALSE(Run({"stop"}, true));
    EXPECT_EQ(fakevm::Get().detachCalls, 1);
  }
}

TEST_F(MainClass, StopCallThatCannotAttachReportsIt) {
  fakevm::Get().attachResult = -1;
  EXPECT_FALSE(Run({"stop"}, true));
  EXPECT_EQ(Err(), "Unable to attach thread to the JVM.\n");
  EXPECT_EQ(fakevm::Get().detachCalls, 0);
  EXPECT_EQ(fakevm::Get().mainCalls, 0);

  // Before the VM exists there is nothing to attach to.
  SetUp();
  gJava.Vm = nullptr;
  EXPECT_FALSE(Run({"stop"}, true));
  EXPECT_EQ(Err(), "Unable to attach thread to the JVM.\n");
  EXPECT_TRUE(fakevm::Get().calls.empty());
}

TEST_F(MainClass, UnderTheServiceLogFilesComeFirstThenTheCapture) {
  gRunMode = RunMode::Service;
  gConfig.StdOutMode = 2;
  gConfig.StdErrMode = 1;
  ASSERT_TRUE(Run({}));
  EXPECT_EQ(fake::ConsoleScreen().handlers.size(), 1u);
  const auto& streams = fakevm::Get().fileStreams;
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->path, "tssvr_err.log");
  EXPECT_EQ(streams[1]->path, "\\\\.\\pipe\\4242-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(fakevm::Get().out->target, streams[1]);
  EXPECT_EQ(fake::Threads().starts, 1);
  EXPECT_EQ(fakevm::Get().mainCalls, 1);
  gRunMode = RunMode::Console;
  CloseCapturePipe();
  ResetCapture();
}

TEST_F(MainClass, ServiceJavaErrorCarriesTheCaptureOnlyWhenAStreamIsCaptured) {
  const struct {
    const char* name;
    RunMode mode;
    int outMode;
    int errMode;
    bool details;
  } cases[] = {
      {"console run", RunMode::Console, 2, 2, false},
      {"service, nothing captured", RunMode::Service, 0, 0, false},
      {"service, a stream captured", RunMode::Service, 0, 2, true},
      {"service, a log file", RunMode::Service, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    ResetCapture();
    AppendCapturedOutput("java.lang.Error: why\r\n", 22);
    fake::Get().standardError.clear();
    gRunMode = c.mode;
    gServiceEventSource = os::OpenEventSource("corvid");
    gConfig.StdOutMode = c.outMode;
    gConfig.StdErrMode = c.errMode;
    ReportJavaError(testing::RunDifferences(), gConfig.MsgFindClass, "a/B");
    std::string text;
    if (c.mode == RunMode::Console) {
      text = Err();
    } else {
      ASSERT_EQ(fake::Get().events.size(), 1u);
      text = fake::Get().events[0].text;
    }
    EXPECT_EQ(text.rfind("Error locating class: a/B", 0), 0u) << text;
    EXPECT_EQ(text.find("why") != std::string::npos, c.details) << text;
  }
  gRunMode = RunMode::Console;
  gServiceEventSource = nullptr;
  ResetCapture();
}

TEST_F(MainClass, ConsoleJavaErrorIsTheMessageAlone) {
  ReportJavaError(testing::RunDifferences(), "Error locating class: %s", "a/B");
  EXPECT_EQ(Err(), "Error locating class: a/B\n");
  // The finished message is never a format again.
  testing::ResetLauncherState();
  ReportJavaError(testing::RunDifferences(), "Error locating class: %s", "100%s");
  EXPECT_EQ(Err(), "Error locating class: 100%s\n");
}

}  // namespace
}  // namespace corvid
