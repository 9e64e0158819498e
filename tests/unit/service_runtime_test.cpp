// The service runtime on the fake service control manager and the fake
// cooperative threads: status sequence, every way a run ends, stop requests
// at awkward moments, and late signals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "service/service_runtime.h"
#include "tests/fakes/fake_service_manager.h"
#include "tests/fakes/fake_threads.h"
#include "tests/unit/service_test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;
using service_testing::SetField;

// The scripted Java side of a service run.
struct FakeApplication {
  bool createOk = true;
  bool mainOk = true;
  bool stopCallOk = true;
  bool exitOk = false;
  std::function<void()> duringCreate;
  std::function<void()> duringMain;
  std::function<void()> duringStopCall;
  std::function<void()> duringExit;
  std::function<void()> duringUnload;
  std::vector<std::string> calls;
  std::size_t statusesAtCreate = 0;
  std::size_t eventsAtCreate = 0;
};
FakeApplication* gApp = nullptr;

std::string Joined(const char* what, int count, const char* const* arguments) {
  std::string text = what;
  for (int i = 0; i < count; ++i) text += std::string(" [") + arguments[i] + "]";
  return text;
}

bool FakeCreate() {
  gApp->calls.push_back("create");
  gApp->statusesAtCreate = fake::ServiceManager().statuses.size();
  gApp->eventsAtCreate = fake::Get().events.size();
  if (gApp->duringCreate) gApp->duringCreate();
  if (!gApp->createOk) ReportError("Unable to create JVM instance using jvm.dll");
  return gApp->createOk;
}
bool FakeRunMain(int count, const char* const* arguments, bool stopCall) {
  EXPECT_EQ(arguments[count], nullptr);
  gApp->calls.push_back(Joined(stopCall ? "stop" : "main", count, arguments));
  if (stopCall) {
    if (gApp->duringStopCall) gApp->duringStopCall();
    return gApp->stopCallOk;
  }
  if (gApp->duringMain) gApp->duringMain();
  return gApp->mainOk;
}
void FakeUnload() {
  gApp->calls.push_back("unload");
  if (gApp->duringUnload) gApp->duringUnload();
}
bool FakeExit(int code) {
  gApp->calls.push_back(code == 0 ? "exit" : "exit " + std::to_string(code));
  if (gApp->duringExit) gApp->duringExit();
  return gApp->exitOk;
}

void RequestStop() { fake::ServiceManager().handler(os::kServiceControlStop); }

class ServiceRuntimeTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    app = FakeApplication();
    gApp = &app;
    gServiceApplication = {FakeCreate, FakeRunMain, FakeUnload, FakeExit};
  }
  void TearDown() override {
    gApp = nullptr;
    ServiceTest::TearDown();
  }

  static std::vector<os::ServiceStatus> Statuses() {
    std::vector<os::ServiceStatus> statuses;
    for (const auto& r : fake::ServiceManager().statuses) statuses.push_back(r.status);
    return statuses;
  }

  static std::string Describe(const os::ServiceStatus& s) {
    return std::to_string(s.serviceType) + "/" + std::to_string(s.currentState) + "/" +
           std::to_string(s.controlsAccepted) + "/" + std::to_string(s.win32ExitCode) + "/" +
           std::to_string(s.serviceSpecificExitCode) + "/" + std::to_string(s.checkPoint) + "/" +
           std::to_string(s.waitHint);
  }
  static std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    for (const auto& s : Statuses()) texts.push_back(Describe(s));
    return texts;
  }

  // Runs the late threads (stop and time-out threads still queued) as the
  // process would if it lived on.
  static void RunLateThreads() { fake::RunPendingThreads(); }

  FakeApplication app;
};

const std::string kRunning = "16/4/5/0/0/0/0";
const std::string kStopPending = "16/3/5/0/0/0/40000";
const std::string kStopped = "16/1/5/0/0/0/0";
const std::string kFailed = "16/1/5/1066/1013/0/0";

TEST_F(ServiceRuntimeTest, MainThatReturnsEndsTheServiceAsStopped) {
  SetField("ServiceAppOptions", "one \"two three\"");
  RunAsService(ExtractionResult());

  EXPECT_EQ(gRunMode.load(), RunMode::Service);
  EXPECT_EQ(fake::Get().registeredSources, std::vector<std::string>{"CorvidTest"});
  EXPECT_EQ(fake::ServiceManager().handlerName, "CorvidTest");
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"I The CorvidTest service has started.",
                                                    "I The CorvidTest service has stopped."}));
  EXPECT_EQ(fake::Get().events[0].id, kEventIdInfo);
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopped}));
  // Started event, then the running state, and only then the VM.
  EXPECT_EQ(fake::ServiceManager().statuses[0].eventsBefore, 1u);
  EXPECT_EQ(app.statusesAtCreate, 1u);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main [one] [two three]", "unload"}));
  EXPECT_TRUE(gServiceFinished.load());
  EXPECT_EQ(gServiceEventSource.load(), nullptr);
  EXPECT_EQ(fake::Get().closedSources.size(), 1u);
}

TEST_F(ServiceRuntimeTest, StopRequestWithStopArgumentsEndsThroughTheMainCall) {
  SetField("ServiceStopOptions", "-stop now");
  app.duringMain = [] {
    RequestStop();
    EXPECT_EQ(Describe(CurrentServiceStatus()), kStopPending);
    fake::RunNextThread();  // the stop thread: the application sees its stop arguments
  };
  RunAsService(ExtractionResult());

  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "stop [-stop] [now]", "unload"}));
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped}));
  EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.");

  // The time-out thread outlives the run: its report and signal do nothing.
  const auto events = fake::Get().events.size();
  const auto event = fake::Threads().events.at(0);
  RunLateThreads();
  EXPECT_EQ(fake::Threads().sleeps, std::vector<std::uint32_t>{30000});
  EXPECT_EQ(fake::Get().events.size(), events);
  EXPECT_EQ(fake::Threads().events.at(0).signals, event.signals);
  EXPECT_FALSE(fake::Threads().events.at(0).closed);  // the handle is never released to be reused
}

TEST_F(ServiceRuntimeTest, EmptyStopOptionsGiveTheStopCallNoArguments) {
  app.duringMain = [] {
    RequestStop();
    fake::RunNextThread();
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(app.calls[2], "stop");
}

TEST_F(ServiceRuntimeTest, StopWithSystemExitRunsExitOnTheStopThread) {
  SetField("StopWithSystemExit", "1");
  app.duringMain = [] {
    RequestStop();
    throw fake::Parked{};  // main runs until System.exit ends the process
  };
  // System.exit: the exit hook signals the service and waits for good.
  app.duringExit = [] {
    gServiceStopEvent.Signal();
    throw fake::Parked{};
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "exit"}));
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped}));
  EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.");
  EXPECT_TRUE(gServiceFinished.load());
}

TEST_F(ServiceRuntimeTest, IgnoredStopTimesOutAndEndsTheServiceAsFailed) {
  app.duringMain = [] {
    RequestStop();
    throw fake::Parked{};
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(fake::Threads().sleeps, std::vector<std::uint32_t>{30000});
  EXPECT_EQ(EventTexts(),
            (std::vector<std::string>{
                "I The CorvidTest service has started.",
                "E The CorvidTest service has timed out during a stop request and will be terminated."}));
  EXPECT_EQ(fake::Get().events[1].id, kEventIdError);
  // The application is still running: the manager learns a failure, which
  // its recovery can answer.
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kFailed}));
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "stop"}));
}

TEST_F(ServiceRuntimeTest, FailedStopOperationEndsAsAFailedRun) {
  struct Case {
    const char* exitFlag;
    bool FakeApplication::*result;
  };
  for (const Case& c : {Case{"0", &FakeApplication::stopCallOk}, Case{"1", &FakeApplication::exitOk}}) {
    SetUp();
    SetField("StopWithSystemExit", c.exitFlag);
    app.*c.result = false;
    app.duringMain = [] {
      RequestStop();
      throw fake::Parked{};
    };
    RunAsService(ExtractionResult());
    // The failed stop leaves main running, so the time-out ends the run.
    EXPECT_EQ(EventTexts().back().rfind("E The CorvidTest service has timed out", 0), 0u) << c.exitFlag;
    EXPECT_EQ(StatusTexts().back(), kFailed) << c.exitFlag;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, VmCreationFailureEndsAsFailedWithoutAMainCall) {
  app.createOk = false;
  RunAsService(ExtractionResult());
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"I The CorvidTest service has started.",
                                                    "E Unable to create JVM instance using jvm.dll",
                                                    "E The CorvidTest service failed to start."}));
  EXPECT_EQ(fake::Get().events[2].id, kEventIdError);
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kFailed}));
  EXPECT_EQ(app.calls, std::vector<std::string>{"create"});
  EXPECT_TRUE(gServiceFinished.load());
}

TEST_F(ServiceRuntimeTest, MainCallFailureEndsTheProcessWithoutAFinalReport) {
  app.mainOk = false;
  // The VM still goes down first (its threads end, its shutdown hooks run),
  // with the run already marked failed, so that an exit hook meanwhile
  // makes no final report either.
  bool runOkDuringUnload = true;
  app.duringUnload = [&] { runOkDuringUnload = gServiceRunOk.load(); };
  try {
    RunAsService(ExtractionResult());
    FAIL() << "the process should have ended";
  } catch (const fake::ExitCalled& exit) {
    EXPECT_EQ(exit.code, -1);
  }
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "unload"}));
  EXPECT_FALSE(runOkDuringUnload);
  EXPECT_EQ(StatusTexts(), std::vector<std::string>{kRunning});
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"I The CorvidTest service has started."});
  EXPECT_FALSE(gServiceFinished.load());
}

TEST_F(ServiceRuntimeTest, MissingStopEventOrWorkerEndsAsFailed) {
  struct Case {
    const char* what;
    void (*arrange)();
    const char* report;
  };
  const std::vector<Case> cases = {
      {"event", [] { fake::Threads().eventCreationFails = true; },
       "E Internal error RC000004\n\nReason: "},
      {"worker", [] { fake::Threads().failingStarts = {1}; }, "E Internal error RC000005\n\nReason: "},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    RunAsService(ExtractionResult());
    ASSERT_EQ(EventTexts().size(), 3u) << c.what;
    EXPECT_EQ(EventTexts()[1].rfind(c.report, 0), 0u) << EventTexts()[1];
    EXPECT_EQ(EventTexts()[2], "E The CorvidTest service failed to start.") << c.what;
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kFailed})) << c.what;
    EXPECT_TRUE(app.calls.empty()) << c.what;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, StopThreadThatCantStartLeavesTheEndToTheTimeout) {
  fake::Threads().failingStarts = {2};  // 1 worker, 2 stop thread, 3 time-out thread
  fake::Get().lastError = 0;
  fake::Get().errorTexts[8] = "Not enough memory resources are available to process this command.\r\n";
  app.duringMain = [] {
    RequestStop();
    throw fake::Parked{};
  };
  RunAsService(ExtractionResult());
  const auto texts = EventTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "E Not enough memory resources are available to process this command.\r\n");
  EXPECT_EQ(texts[2].rfind("E The CorvidTest service has timed out", 0), 0u);
  EXPECT_EQ(StatusTexts().back(), kFailed);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main"}));
}

TEST_F(ServiceRuntimeTest, TimeoutThreadThatCantStartEndsTheWaitAtOnce) {
  fake::Threads().failingStarts = {3};
  app.duringMain = [] {
    RequestStop();
    throw fake::Parked{};
  };
  app.duringStopCall = [] { throw fake::Parked{}; };  // the application never answers
  RunAsService(ExtractionResult());
  EXPECT_TRUE(fake::Threads().sleeps.empty());
  EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.");
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped}));
}

TEST_F(ServiceRuntimeTest, InterrogateReportsTheRecordUnchanged) {
  app.duringMain = [] {
    fake::ServiceManager().handler(os::kServiceControlInterrogate);
    RequestStop();
    fake::ServiceManager().handler(os::kServiceControlInterrogate);
    fake::ServiceManager().handler(0x80);  // a user-defined code is answered the same way
    fake::RunNextThread();
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kRunning, kStopPending, kStopPending,
                                                     kStopPending, kStopped}));
}

// Two signals in a row, or a stop and then a shutdown: one stop call, one
// time-out; a later request only hears the status.
TEST_F(ServiceRuntimeTest, ShutdownIsAStopAndASecondRequestMakesNoSecondStopCall) {
  for (const std::uint32_t second : {os::kServiceControlStop, os::kServiceControlShutdown, os::kServiceControlHangUp}) {
    SetUp();
    app.duringMain = [second] {
      fake::ServiceManager().handler(os::kServiceControlShutdown);
      fake::ServiceManager().handler(second);
      fake::RunNextThread();  // the stop call
    };
    RunAsService(ExtractionResult());
    EXPECT_EQ(fake::Threads().starts, 3) << second;  // the worker, the stop thread, the time-out
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopPending, kStopped})) << second;
    RunLateThreads();
    EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "stop", "unload"})) << second;
    EXPECT_EQ(fake::Threads().sleeps, std::vector<std::uint32_t>{30000}) << second;
    TearDown();
  }
}

// A stop that comes before main has set up what its stop call needs (the
// call throws): the application is ended through System.exit, which runs
// its shutdown hooks, and the run is a clean stop.
TEST_F(ServiceRuntimeTest, AStopCallThatFailsEndsTheApplicationThroughSystemExit) {
  app.stopCallOk = false;
  app.duringMain = [] {
    RequestStop();
    throw fake::Parked{};
  };
  app.duringExit = [] {
    gServiceStopEvent.Signal();  // the exit hook hands over
    throw fake::Parked{};
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "stop", "exit"}));
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped}));
  EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.");
}

// SIGHUP: System.exit(129) whichever stop form is configured, as java does;
// the stop is reported, and the end is not a clean one.
TEST_F(ServiceRuntimeTest, AHangUpEndsThroughSystemExitWithJavasCode) {
  for (const char* exitFlag : {"0", "1"}) {
    SetUp();
    SetField("StopWithSystemExit", exitFlag);
    app.duringMain = [] {
      fake::ServiceManager().handler(os::kServiceControlHangUp);
      throw fake::Parked{};
    };
    app.duringExit = [] {
      gServiceRunOk = false;  // the exit hook: a non-zero code
      gServiceStopEvent.Signal();
      throw fake::Parked{};
    };
    RunAsService(ExtractionResult());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"create", "main", "exit 129"})) << exitFlag;
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kFailed})) << exitFlag;
    EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.") << exitFlag;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, StopWhileTheVmIsBeingCreatedEndsPromptlyAsAStop) {
  for (const char* exitFlag : {"0", "1"}) {
    SetUp();
    SetField("StopWithSystemExit", exitFlag);
    app.duringCreate = [] {
      RequestStop();
      fake::RunNextThread();  // the stop thread finds no VM
    };
    RunAsService(ExtractionResult());
    EXPECT_EQ(app.calls, std::vector<std::string>{"create"}) << exitFlag;
    // The operator asked for this end: a failure would have the manager's
    // recovery start the service again.
    EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.") << exitFlag;
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped})) << exitFlag;
    // Stopped without waiting for the time-out, which is still queued.
    EXPECT_TRUE(fake::Threads().sleeps.empty()) << exitFlag;
    EXPECT_EQ(fake::Threads().pending.size(), 1u) << exitFlag;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, StopAfterVmCreationFailedTouchesNoVm) {
  app.createOk = false;
  RunAsService(ExtractionResult());
  RequestStop();
  RunLateThreads();
  EXPECT_EQ(app.calls, std::vector<std::string>{"create"});
  EXPECT_EQ(EventTexts().back(), "E The CorvidTest service failed to start.");
}

TEST_F(ServiceRuntimeTest, StopBeforeTheWorkerRanAbandonsTheRun) {
  // The request arrives right after the running report, before the worker
  // thread has run, so the stop thread is queued ahead of it.
  fake::ServiceManager().onStatus = [](const os::ServiceStatus& status) {
    if (status.currentState == os::kServiceRunning) RequestStop();
  };
  RunAsService(ExtractionResult());
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kRunning, kStopPending, kStopped}));
  EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.");
  RunLateThreads();  // the worker comes too late to create a VM
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ServiceRuntimeTest, EventSourceThatCantBeRegisteredStillReachesStopped) {
  fake::Get().eventSourceFails = true;
  RunAsService(ExtractionResult());
  EXPECT_TRUE(fake::Get().events.empty());
  // Stopped and failed, never having accepted a control.
  EXPECT_EQ(StatusTexts(), std::vector<std::string>{"16/1/0/1066/1013/0/0"});
  EXPECT_TRUE(app.calls.empty());
  EXPECT_EQ(fake::Threads().starts, 0);
  EXPECT_TRUE(gServiceFinished.load());
}

TEST(ServiceReadyText, FormsAndRefusals) {
  using Form = ServiceReadiness::Form;
  const struct {
    const char* text;
    Form form;
    std::uint16_t port;
    bool ok;
  } cases[] = {
      {"", Form::AtMainCall, 0, true},
      {"  ", Form::AtMainCall, 0, true},
      {"main-returns", Form::MainReturns, 0, true},
      {" Main-Returns\t", Form::MainReturns, 0, true},
      {"port:8082", Form::Port, 8082, true},
      {"PORT:1", Form::Port, 1, true},
      {"port:65535", Form::Port, 65535, true},
      {"port:0", Form::AtMainCall, 0, false},
      {"port:65536", Form::AtMainCall, 0, false},
      {"port:123456", Form::AtMainCall, 0, false},
      {"port:", Form::AtMainCall, 0, false},
      {"port: 80", Form::AtMainCall, 0, false},
      {"port:80a", Form::AtMainCall, 0, false},
      {"port:-80", Form::AtMainCall, 0, false},
      {"main", Form::AtMainCall, 0, false},
      {"main-returns;port:80", Form::AtMainCall, 0, false},
  };
  for (const auto& c : cases) {
    ServiceReadiness readiness;
    const std::string problem = ParseServiceReady(c.text, readiness);
    EXPECT_EQ(problem.empty(), c.ok) << c.text;
    EXPECT_EQ(readiness.form, c.form) << c.text;
    EXPECT_EQ(readiness.port, c.port) << c.text;
    if (!c.ok) {
      EXPECT_EQ(problem, std::string("ServiceReady: '") + c.text +
                             "' is no readiness rule (use main-returns, or port:N with N from 1 to 65535)");
    }
  }
  // A long value is named by its start only.
  ServiceReadiness readiness;
  EXPECT_EQ(ParseServiceReady(std::string(5000, 'x'), readiness).find(std::string(200, 'x') + "' is no"), 15u);
  EXPECT_EQ(ParseServiceReady(std::string(5000, 'x'), readiness).find(std::string(201, 'x')), std::string::npos);
}

const std::string kStartPending = "16/2/5/0/0/0/30000";

// Under a readiness rule the service starts pending and runs (READY=1 under
// systemd) only once ready; a run that ends first is a failed start.
TEST_F(ServiceRuntimeTest, AReadinessRuleDecidesWhenTheServiceRuns) {
  const struct {
    const char* name;
    const char* rule;
    bool portOpens;  // the application starts listening while main runs
    bool mainReturns;
    std::vector<std::string> statuses;
    std::vector<std::size_t> readyAfter;
    std::string lastEvents;
  } cases[] = {
      {"main returns", "main-returns", false, true, {kStartPending, kRunning, kStopped}, {2},
       "I The CorvidTest service has stopped."},
      {"the port opens", "port:8082", true, true, {kStartPending, kRunning, kStopped}, {2},
       "I The CorvidTest service has stopped."},
      {"the port never opens", "port:8082", false, true, {kStartPending, kFailed}, {},
       "E ServiceReady: the application ended before it was ready (port 8082 took no connection)|"
       "E The CorvidTest service failed to start."},
  };
  for (const auto& c : cases) {
    SetUp();
    SetField("ServiceReady", c.rule);
    const bool portOpens = c.portOpens;
    app.duringMain = [portOpens] {
      EXPECT_TRUE(fake::ServiceManager().readyAfterStatuses.empty());
      if (portOpens) {
        fake::ServiceManager().onPortCheck = [] {
          if (fake::ServiceManager().portChecks.size() == 3) fake::ServiceManager().acceptingPorts.insert(8082);
        };
        fake::RunNextThread();  // the watcher: refused twice, then accepted
        EXPECT_EQ(fake::ServiceManager().portChecks, (std::vector<std::uint16_t>{8082, 8082, 8082}));
      }
    };
    RunAsService(ExtractionResult());
    EXPECT_EQ(StatusTexts(), c.statuses) << c.name;
    EXPECT_EQ(fake::ServiceManager().readyAfterStatuses, c.readyAfter) << c.name;
    const auto events = EventTexts();
    std::string last = events.back();
    if (c.lastEvents.find('|') != std::string::npos) last = events[events.size() - 2] + "|" + last;
    EXPECT_EQ(last, c.lastEvents) << c.name;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, AStopBeforeReadinessIsAStopAndNeverReportsReady) {
  for (const char* rule : {"main-returns", "port:8082"}) {
    SetUp();
    SetField("ServiceReady", rule);
    fake::ServiceManager().acceptingPorts.insert(8082);
    app.duringMain = [this] {
      RequestStop();
      // The port watcher (which sees the stop and ends) and the stop call.
      while (app.calls.back() != "stop") fake::RunNextThread();
    };
    RunAsService(ExtractionResult());
    EXPECT_TRUE(fake::ServiceManager().readyAfterStatuses.empty()) << rule;
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{kStartPending, "16/3/5/0/0/0/40000", kStopped})) << rule;
    EXPECT_EQ(EventTexts().back(), "I The CorvidTest service has stopped.") << rule;
    TearDown();
  }
}

TEST_F(ServiceRuntimeTest, ABadReadinessRuleStartsNothing) {
  SetField("ServiceReady", "port:http");
  RunAsService(ExtractionResult());
  EXPECT_TRUE(app.calls.empty());
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{
                              "I The CorvidTest service has started.",
                              "E ServiceReady: 'port:http' is no readiness rule (use main-returns, or port:N with N "
                              "from 1 to 65535)",
                              "E The CorvidTest service failed to start."}));
  EXPECT_EQ(StatusTexts(), std::vector<std::string>{kFailed});
}

}  // namespace
}  // namespace corvid
