// The VM hooks and the stop by System.exit: the hand-over to the service,
// the attach record, the console handler and the hook option records.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jvm/java_error.h"
#include "jvm/java_state.h"
#include "jvm/jvm_creation.h"
#include "service/capture.h"
#include "service/hooks.h"
#include "service/service_java.h"
#include "tests/fakes/fake_console_screen.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_pipes.h"
#include "tests/fakes/fake_service_manager.h"
#include "tests/fakes/fake_threads.h"
#include "tests/fakes/fake_vm.h"
#include "tests/unit/service_test_support.h"
#include "tests/unit/test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;

// A JNI just deep enough for System.exit(0) from an attached thread.
struct FakeJni {
  jint attachResult = JNI_OK;
  bool attachWithoutEnv = false;  // a VM that says yes but hands out no env
  bool classMissing = false;
  bool methodMissing = false;
  bool throwsOnCall = false;
  bool exceptionPending = false;
  std::vector<std::string> calls;
  // A copy of what the caller passed, so it can still be checked after the call. The name is
  // copied apart from it, since the pointer inside may no longer be valid by then.
  JavaVMAttachArgs attachArgs{};
  std::string attachName;
  // Starts at -1, so that a 0 found later proves the call was made with that argument.
  jint exitArgument = -1;

  // The function tables begin zeroed and the fixture fills in just the entries that System.exit
  // needs. A call through another entry would go through a null pointer.
  JNIInvokeInterface_ invoke{};
  JNINativeInterface_ native{};
  JavaVM vm{};
  JNIEnv env{};
};
// JNI functions get no user data, so the fakes below find their state through this pointer. It is
// set from SetUp to TearDown, and calling a fake outside that time would crash.
FakeJni* gJni = nullptr;

jint JNICALL Attach(JavaVM*, void** penv, void* args) {
  gJni->calls.push_back("attach");
  gJni->attachArgs = *static_cast<JavaVMAttachArgs*>(args);
  gJni->attachName = gJni->attachArgs.name != nullptr ? gJni->attachArgs.name : "";
  // The env is written only on a full success. In the case without one, the caller's variable
  // keeps the value it had, so the caller must have set it to null beforehand to notice.
  if (gJni->attachResult == JNI_OK && !gJni->attachWithoutEnv) *penv = &gJni->env;
  return gJni->attachResult;
}
jint JNICALL Detach(JavaVM*) {
  gJni->calls.push_back("detach");
  return JNI_OK;
}
jclass JNICALL FindClass(JNIEnv*, const char* name) {
  gJni->calls.push_back(std::string("class ") + name);
  // A made-up handle that merely has to differ from null; the fakes don't look behind it.
  return gJni->classMissing ? nullptr : reinterpret_cast<jclass>(0x10);
}
jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass, const char* name, const char* signature) {
  gJni->calls.push_back(std::string("method ") + name + signature);
  return gJni->methodMissing ? nullptr : reinterpret_cast<jmethodID>(0x20);
}
// The variadic CallStaticVoidMethod of the C++ JNI wrapper forwards to this va_list entry, so this
// is the one to replace.
void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass, jmethodID, va_list args) {
  gJni->exitArgument = va_arg(args, jint);
  gJni->calls.push_back("call");
  // Like a real VM, the fake leaves the exception pending and returns normally; the caller has to
  // ask for it.
  if (gJni->throwsOnCall) gJni->exceptionPending = true;
}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return gJni->exceptionPending ? JNI_TRUE : JNI_FALSE; }
void JNICALL ExceptionDescribe(JNIEnv*) { gJni->calls.push_back("describe"); }
void JNICALL ExceptionClear(JNIEnv*) {
  gJni->calls.push_back("clear");
  gJni->exceptionPending = false;
}

class HooksTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The assignment also clears the tables and their pointers, so the entries and both functions
    // pointers must be set again after it, on each SetUp.
    jni = FakeJni();
    jni.invoke.AttachCurrentThread = Attach;
    jni.invoke.DetachCurrentThread = Detach;
    jni.native.FindClass = FindClass;
    jni.native.GetStaticMethodID = GetStaticMethodID;
    jni.native.CallStaticVoidMethodV = CallStaticVoidMethodV;
    jni.native.ExceptionCheck = ExceptionCheck;
    jni.native.ExceptionDescribe = ExceptionDescribe;
    jni.native.ExceptionClear = ExceptionClear;
    jni.vm.functions = &jni.invoke;
    jni.env.functions = &jni.native;
    gJni = &jni;
  }
  void TearDown() override {
    gJni = nullptr;
    ServiceTest::TearDown();
  }
  // A running service: its event source, its stop event, a working run.
  void RunningService() {
    gRunMode = RunMode::Service;
    gServiceEventSource = reinterpret_cast<os::EventSource>(1);
    // ASSERT_TRUE leaves only this helper when it fails; the calling test carries on.
    ASSERT_TRUE(gServiceStopEvent.Create());
    gServiceRunOk = true;
  }
  FakeJni jni;
};

TEST_F(HooksTest, ExitJavaApplicationAttachesByNameAndCallsSystemExit) {
  EXPECT_TRUE(ExitJavaApplicationOn(&jni.vm));  // this VM lets System.exit return
  EXPECT_EQ(jni.attachArgs.version, 0x00010002);  // the version HotSpot takes the name from
  EXPECT_EQ(jni.attachName, "Corvid stopper thread");
  EXPECT_EQ(jni.attachArgs.group, nullptr);
  EXPECT_EQ(jni.exitArgument, 0);
  // The order matters: the class and method can be looked up only once the thread is attached, and
  // the detach has to come last, since the env is of no use after it.
  EXPECT_EQ(jni.calls, (std::vector<std::string>{"attach", "class java/lang/System", "method exit(I)V",
                                                 "call", "detach"}));
}

TEST_F(HooksTest, ExitJavaApplicationFailuresAreReportedAndDetached) {
  struct Case {
    const char* what;
    void (*arrange)(FakeJni&);
    const char* report;
    bool detached;
  };
  // Only a refused attach goes without a detach. Once the VM has accepted the thread, each later
  // failure must detach it, even when no env came back.
  const std::vector<Case> cases = {
      {"attach", [](FakeJni& j) { j.attachResult = JNI_ERR; }, "Unable to attach thread to the JVM.\n", false},
      {"attach without env", [](FakeJni& j) { j.attachWithoutEnv = true; }, "Unable to attach thread to the JVM.\n",
       true},
      {"class", [](FakeJni& j) { j.classMissing = true; }, "Error locating class: java/lang/System\n", true},
      {"method", [](FakeJni& j) { j.methodMissing = true; }, "Error locating method: exit(int)\n", true},
      {"call", [](FakeJni& j) { j.throwsOnCall = true; }, "Error invoking method: exit(int)\n", true},
  };
  for (const Case& c : cases) {
    // The loop runs SetUp and TearDown itself for a fresh state per case. The SetUp after the loop
    // pairs with the TearDown that the test framework runs at the end.
    SetUp();
    c.arrange(jni);
    EXPECT_FALSE(ExitJavaApplicationOn(&jni.vm)) << c.what;
    EXPECT_EQ(fake::Get().standardError, c.report) << c.what;
    EXPECT_EQ(!jni.calls.empty() && jni.calls.back() == "detach", c.detached) << c.what;
    TearDown();
  }
  SetUp();
  EXPECT_FALSE(ExitJavaApplicationOn(nullptr));  // no VM yet: a report, no crash
  EXPECT_EQ(fake::Get().standardError, "Unable to attach thread to the JVM.\n");
}

TEST_F(HooksTest, TheHandOverStartsTheCleanupChildAsTheServicesExtractionAsks) {
  struct Case {
    std::int32_t tableCount;
    bool remove;
    std::size_t children;
  } cases[] = {{2, true, 1u}, {2, false, 0u}, {0, true, 0u}};
  for (const Case& c : cases) {
    SetUp();
    gConfig.RemoveExtractedFiles = c.remove;
    ExtractionResult extraction;
    extraction.TableCount = c.tableCount;
    // A dispatcher that can't connect leaves the run with its extraction.
    fake::ServiceManager().dispatcherError = 1063;
    RunAsService(extraction);
    fake::Get().standardError.clear();
    HandOverToService(false);
    EXPECT_EQ(fake::GetDisk().started.size(), c.children) << c.tableCount << c.remove;
    TearDown();
  }
}

TEST_F(HooksTest, ExitHookHandsOverAndWaitsForTheServiceToFinish) {
  // System.exit(0) is a clean stop; any other code is the application's
  // failure, which the service manager must learn to recover from it.
  struct Case {
    int code;
    bool runOkAfter;
  };
  for (const Case& c : {Case{0, true}, Case{7, false}, Case{-1, false}}) {
    SetUp();
    // The case before left gServiceFinished at true. It has to be false again here, or the wait
    // would end before its first sleep.
    ResetServiceRun();
    RunningService();
    // The fakes number their handles from 1, so this is the stop event that RunningService
    // created, also found at events.at(0).
    const os::EventHandle event = reinterpret_cast<os::EventHandle>(1);
    int polls = 0;
    // This callback plays the service: it runs on each pause of the hook and reports the service
    // as finished on the third. The hook must then stop polling after exactly three pauses of 100.
    fake::Threads().onSleep = [&](std::uint32_t) {
      EXPECT_TRUE(fake::EventOf(event).signalled) << "signalled before the wait";
      if (++polls == 3) gServiceFinished = true;
    };
    try {
      ExitHook(c.code);
      // The fake exit throws, because a real one would end the test program. Getting here means
      // the hook came back to the VM.
      FAIL() << "ExitHook returned";
    } catch (const fake::ExitCalled& exit) {
      EXPECT_EQ(exit.code, c.code);
    }
    EXPECT_EQ(fake::Threads().sleeps, (std::vector<std::uint32_t>{100, 100, 100})) << c.code;
    // The exit code decides the outcome of the run: 0 leaves it as good, while 7 and -1 both turn
    // it into a failure.
    EXPECT_EQ(gServiceRunOk.load(), c.runOkAfter) << c.code;
    TearDown();
  }
}

TEST_F(HooksTest, HooksSkipTheHandOverWithoutAWorkingService) {
  struct Case {
    const char* what;
    RunMode mode;
    bool runOk;
  };
  for (const Case& c : {Case{"console run", RunMode::Console, true}, Case{"failed run", RunMode::Service, false}}) {
    SetUp();
    RunningService();
    // RunningService sets up a complete service first, and then one condition is taken away, so
    // each case shows that this condition alone prevents the hand-over.
    gRunMode = c.mode;
    gServiceRunOk = c.runOk;
    EXPECT_THROW(ExitHook(3), fake::ExitCalled) << c.what;
    EXPECT_EQ(fake::Threads().events.at(0).signals, 0) << c.what;
    // Nothing here sets gServiceFinished, so a hook that waited by mistake would find nothing to
    // end its wait.
    EXPECT_TRUE(fake::Threads().sleeps.empty()) << c.what;
    TearDown();
  }
}

TEST_F(HooksTest, AbortHookReportsWithTheCaptureHandsOverAndAborts) {
  RunningService();
  const std::string output = "# A fatal error has been detected\r\n";
  AppendCapturedOutput(output.data(), static_cast<int>(output.size()));
  // The service finishes during the first pause, so one sleep is expected. The hook must have
  // signalled by then, and it aborts only afterwards.
  fake::Threads().onSleep = [](std::uint32_t) { gServiceFinished = true; };
  EXPECT_THROW(AbortHook(), fake::AbortCalled);
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"E JVM has aborted due to an internal error.\n\nDetails:\n" +
                                                   output});
  EXPECT_EQ(fake::Threads().events.at(0).signals, 1);
  EXPECT_EQ(fake::Threads().sleeps.size(), 1u);
  // The service then ends as failed: an aborted VM is no clean stop.
  EXPECT_FALSE(gServiceRunOk.load());
}

TEST_F(HooksTest, AbortHookWithoutCapturedStreamsReportsTheTextAlone) {
  RunningService();
  // With both modes at 0 no stream is captured. The text appended below is then in the buffer but
  // must stay out of the report.
  gConfig.StdOutMode = 0;
  gConfig.StdErrMode = 0;
  AppendCapturedOutput("vm says\n", 8);
  // Already true before the call, so the hand-over has nothing left to wait for.
  gServiceFinished = true;
  EXPECT_THROW(AbortHook(), fake::AbortCalled);
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"E JVM has aborted due to an internal error."});
}

TEST_F(HooksTest, LateSignalAfterTheServiceClosedItsEventDoesNothing) {
  RunningService();
  // The service closes its event at its own end, while the VM may call the hook later from another
  // thread. The hook has to notice the closed handle instead of signalling it.
  gServiceStopEvent.Close();
  gServiceFinished = true;
  EXPECT_THROW(ExitHook(0), fake::ExitCalled);  // a closed handle signalled would throw instead
  EXPECT_EQ(fake::Threads().events.at(0).signals, 0);
}

TEST_F(HooksTest, ConsoleHandlerConsumesOnlyTheLogoff) {
  for (std::uint32_t event = 0; event <= 6; ++event) {
    // 5 is the Windows logoff event. Windows sends it when a user logs off, and its default
    // handling would end the process, so a service has to consume it. Ctrl+C (0), closing (2) and
    // shutdown (6) are passed on.
    EXPECT_EQ(ServiceConsoleHandler(event), event == 5) << event;
  }
  InstallServiceConsoleHandler();
  ASSERT_EQ(fake::ConsoleScreen().handlers.size(), 1u);
  EXPECT_TRUE(fake::ConsoleScreen().handlers[0](5));
  EXPECT_FALSE(fake::ConsoleScreen().handlers[0](0));
}

TEST_F(HooksTest, HookRecordsNameTheThreeHooksInOrder) {
  const auto hooks = ServiceHookOptions();
  ASSERT_EQ(hooks.size(), 3u);
  // The VM recognises these hooks by the exact option strings and takes the function from
  // extraInfo as a plain pointer. Its type isn't checked, so each name must stay paired with a
  // function of the matching signature.
  EXPECT_STREQ(hooks[0].optionString, "vfprintf");
  EXPECT_EQ(hooks[0].extraInfo, reinterpret_cast<void*>(VfprintfHook));
  EXPECT_STREQ(hooks[1].optionString, "abort");
  EXPECT_EQ(hooks[1].extraInfo, reinterpret_cast<void*>(AbortHook));
  EXPECT_STREQ(hooks[2].optionString, "exit");
  EXPECT_EQ(hooks[2].extraInfo, reinterpret_cast<void*>(ExitHook));
}

TEST_F(HooksTest, ServiceProcessGetsAConsoleEvenWhenItIsUnusable) {
  fake::ConsoleScreen().allocationFails = true;
  PrepareServiceProcess();
  EXPECT_EQ(fake::ConsoleScreen().allocations, 1);
  // The standard streams are opened again even though the allocation failed; that failure doesn't
  // end the preparation early.
  EXPECT_EQ(fake::ConsoleScreen().reopens, 1);
}

TEST_F(HooksTest, OutputCaptureFallsBackSilentlyWhenThePipeIsNotThere) {
  gRunMode = RunMode::Service;
  gConfig.StdOutMode = 2;
  gConfig.StdErrMode = 1;
  fake::Pipes().createError = 231;
  EXPECT_TRUE(StartOutputCapture(nullptr));
  EXPECT_EQ(ServiceStreamModes().Out, 0);
  EXPECT_EQ(ServiceStreamModes().Err, 0);
  EXPECT_TRUE(gReportingEnabled.load());
  EXPECT_EQ(fake::Threads().starts, 0);

  // Neither stream captured: no pipe at all.
  gConfig.StdOutMode = 1;
  gConfig.StdErrMode = 1;
  fake::Pipes().createError = 0;
  EXPECT_TRUE(StartOutputCapture(nullptr));
  EXPECT_TRUE(fake::Pipes().created.empty());
}

// The name the fakes give: process 4242 and the fake random source's bytes.
const std::string kPipeName = "\\\\.\\pipe\\4242-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

class OutputCaptureTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    gRunMode = RunMode::Service;
    gServiceEventSource = reinterpret_cast<os::EventSource>(1);
    gConfig.StdOutMode = 2;
    gConfig.StdErrMode = 2;
  }
  void TearDown() override {
    // This is global state that one of the tests switches on. Left at true, it would send later
    // tests down the console path.
    gJava.NonNtPlatform = false;
    ServiceTest::TearDown();
  }
};

TEST_F(OutputCaptureTest, CapturedStreamsShareOneStreamOnThePipeAndTheReaderStarts) {
  gConfig.StdErrMode = 1;  // only output is captured; the error log is left to RunMainClass
  ASSERT_TRUE(StartOutputCapture(fakevm::Env()));
  EXPECT_EQ(fake::Pipes().created, std::vector<std::string>{kPipeName});
  ASSERT_NE(fakevm::Get().out, nullptr);
  ASSERT_NE(fakevm::Get().out->target, nullptr);
  EXPECT_EQ(fakevm::Get().out->target->path, kPipeName);
  EXPECT_EQ(fake::Pipes().clientQueries, 1);  // the client was this process: no report
  // The uncaptured stream must not be replaced, so the fake VM has seen no new error stream.
  EXPECT_EQ(fakevm::Get().err, nullptr);
  EXPECT_EQ(fake::Threads().starts, 1);
  EXPECT_TRUE(gReportingEnabled.load());

  // SetUp puts both modes back to 2, so this second round captures both streams.
  SetUp();
  ASSERT_TRUE(StartOutputCapture(fakevm::Env()));
  ASSERT_NE(fakevm::Get().out, nullptr);
  EXPECT_EQ(fakevm::Get().out, fakevm::Get().err);  // the pipe takes a single client
}

TEST_F(OutputCaptureTest, FailedRedirectionClosesThePipeSilently) {
  fakevm::Get().unopenableFiles = {kPipeName};
  ASSERT_TRUE(StartOutputCapture(fakevm::Env()));
  EXPECT_EQ(fake::Pipes().calls, (std::vector<std::string>{"flush", "close", "release"}));
  EXPECT_EQ(ServiceStreamModes().Out, 0);
  EXPECT_EQ(ServiceStreamModes().Err, 0);
  EXPECT_TRUE(fake::Get().events.empty());
  EXPECT_TRUE(gReportingEnabled.load());
  EXPECT_EQ(fake::Threads().starts, 0);
}

// The Java side may reach a pipe that another process made first: then
// nothing goes to that pipe, the capture is off, and one report says why.
TEST_F(OutputCaptureTest, PipeClientOtherThanThisProcessRefusesTheCaptureOnce) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> client;
    const char* report;
  };
  const Case cases[] = {
      {"another process", 777u,
       "E Internal error RC0000051: output capture refused, pipe client process 777\n\nReason: Access is denied.\r\n"},
      {"no client at all", std::nullopt,
       "E Internal error RC0000051: output capture refused, pipe client unknown\n\nReason: No process is on the other "
       "end of the pipe.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake::Get().errorTexts[233] = "No process is on the other end of the pipe.\r\n";
    fake::Pipes().clientProcessId = c.client;
    ASSERT_TRUE(StartOutputCapture(fakevm::Env()));
    EXPECT_EQ(EventTexts(), std::vector<std::string>{c.report});
    EXPECT_EQ(fake::Pipes().calls, (std::vector<std::string>{"flush", "close", "release"}));
    EXPECT_EQ(fake::Threads().starts, 0);  // no reader, so no second report from it
    EXPECT_EQ(ServiceStreamModes().Out, 0);
    EXPECT_EQ(ServiceStreamModes().Err, 0);
    EXPECT_TRUE(gReportingEnabled.load());
    // Both streams left the foreign pipe for the service's console.
    ASSERT_NE(fakevm::Get().out, nullptr);
    ASSERT_NE(fakevm::Get().err, nullptr);
    EXPECT_EQ(fakevm::Get().out->target->path, "CONOUT$");
    EXPECT_EQ(fakevm::Get().err->target->path, "CONOUT$");

    // A later Java failure is reported with its message alone.
    AppendCapturedOutput("VM note\n", 8);
    ReportJavaError(corvid::testing::RunDifferences(), "Error invoking method: %s", "main");
    ASSERT_EQ(EventTexts().size(), 2u);
    EXPECT_EQ(EventTexts()[1], "E Error invoking method: main");
    TearDown();
  }
}

TEST_F(OutputCaptureTest, StreamsThatCantLeaveAForeignPipeStopTheRun) {
  fake::Pipes().clientProcessId = 777u;
  fakevm::Get().unopenableFiles = {"CONOUT$"};
  // Here the run has to stop. The streams already lead to the foreign pipe, and without the
  // console there is nowhere to move them, so the application's output would go to process 777.
  EXPECT_FALSE(StartOutputCapture(fakevm::Env()));
  ASSERT_EQ(EventTexts().size(), 1u);
  EXPECT_EQ(EventTexts()[0].rfind("E Internal error RC0000051: output capture refused, pipe client process 777", 0),
            0u);
  EXPECT_EQ(fake::Threads().starts, 0);
  EXPECT_TRUE(gReportingEnabled.load());
}

TEST_F(OutputCaptureTest, ReaderThatCantStartFailsTheRun) {
  // The first thread start fails. The Java streams already write into the pipe at that point, and
  // without a reader a writer would block once the pipe is full, so this failure ends the run
  // instead of just switching the capture off.
  fake::Threads().failingStarts = {1};
  EXPECT_FALSE(StartOutputCapture(fakevm::Env()));
  ASSERT_EQ(EventTexts().size(), 1u);
  EXPECT_EQ(EventTexts()[0].rfind("E Internal error RC000015\n\nReason: ", 0), 0u);
}

TEST_F(OutputCaptureTest, NonNtSystemsCaptureOnTheConsoleInstead) {
  gJava.NonNtPlatform = true;
  ASSERT_TRUE(StartOutputCapture(fakevm::Env()));
  // The console takes the place of the pipe, so no reader is needed and the text is fetched from
  // the screen when a failure is reported.
  EXPECT_TRUE(fake::Pipes().created.empty());
  ASSERT_NE(fakevm::Get().out, nullptr);
  EXPECT_EQ(fakevm::Get().out->target->path, "CONOUT$");
  EXPECT_EQ(fake::Threads().starts, 0);

  // The VM's own messages go to the console unchanged, not to the capture.
  const char* text = "VM warning\n";
  auto call = [](const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const jint r = VfprintfHook(stderr, format, arguments);
    va_end(arguments);
    return r;
  };
  // The 11 characters go out as they are, with no carriage return added, unlike text that goes
  // into the capture.
  EXPECT_EQ(call("%s", text), 11);
  EXPECT_EQ(fake::Get().standardError, "VM warning\n");
  EXPECT_TRUE(CapturedOutputEmpty());

  // A failure report reads the console back.
  fake::ConsoleScreen().height = 1;
  fake::ConsoleScreen().rows = {"Exception in thread main"};
  // The same call that otherwise takes the capture now takes the screen rows, because of the
  // platform flag. The capture is empty here, so the details can only come from the console.
  ReportJavaErrorWithCapture("Error invoking method: main");
  EXPECT_EQ(EventTexts(), std::vector<std::string>{
                              "E Error invoking method: main\n\nDetails:\nException in thread main"});
}

}  // namespace
}  // namespace corvid
