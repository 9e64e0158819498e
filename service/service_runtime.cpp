#include "service/service_runtime.h"

#include <atomic>
#include <vector>

#include "app/log_streams.h"
#include "app/main_class.h"
#include "app/watchdog.h"
#include "archives/archives.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "formats/slots.h"
#include "jvm/jvm_creation.h"
#include "os/error.h"
#include "os/eventlog.h"
#include "os/network.h"
#include "os/process.h"
#include "os/threads.h"
#include "service/hooks.h"
#include "service/service_java.h"

namespace corvid {

std::atomic<bool> gServiceRunOk{false};
std::atomic<bool> gServiceFinished{false};
ServiceStopEvent gServiceStopEvent;

namespace {

// The Java side of the console run with the service's differences.
ExtractionResult gExtraction;

bool CreateServiceVm() { return CreateJavaVm(ServiceRunDifferences(), gExtraction); }
bool RunServiceMainClass(int count, const char* const* arguments, bool stopCall) {
  if (!RunMainClass(count, arguments, stopCall, ServiceRunDifferences())) return false;
  if (CleanupDue(gExtraction)) SpawnCleanup();
  return true;
}
// The VM is gone: what its streams wrote reaches the log files before the
// service reports its end (or the failed call ends the process).
void UnloadServiceVm() {
  UnloadJavaVm();
  StopWatchdog();
  FinishLogStreams();
}

}  // namespace

ServiceApplication gServiceApplication = {CreateServiceVm, RunServiceMainClass, UnloadServiceVm,
                                          ExitJavaApplication};

bool ServiceStopEvent::Create() {
  const os::EventHandle event = os::CreateAutoResetEvent();
  if (event == nullptr) return false;
  handle_ = event;
  return true;
}

void ServiceStopEvent::Signal() {
  if (closed_.load()) return;
  const os::EventHandle event = handle_.load();
  if (event != nullptr) os::SignalEvent(event);
}

void ServiceStopEvent::Wait() { os::WaitForEvent(handle_.load()); }

void ServiceStopEvent::Close() { closed_ = true; }

void ServiceStopEvent::Reset() {
  handle_ = nullptr;
  closed_ = false;
}

namespace {

// Where the VM stands. A stop that finds no VM abandons the run: the VM can
// be neither stopped nor waited for, so the service ends at once. The
// operator asked for that end, so it is a clean stop: a failure would have
// the service manager's recovery start the service again.
enum class VmState { NotCreated, Creating, Ready, Failed, Abandoned };
std::atomic<VmState> gVmState{VmState::NotCreated};
// A stop that didn't end the application in time: the service ends with the
// application still running, which the manager must learn as a failure.
std::atomic<bool> gStopTimedOut{false};
// The first stop request of the run; every later one only hears the status.
std::atomic<bool> gStopRequested{false};
// The first request was a hang-up: the run ends as java's would.
std::atomic<bool> gHungUp{false};
// The readiness rule of the run, set before the worker starts, and whether
// readiness has been reported.
ServiceReadiness gReadiness;
std::atomic<bool> gReadyReported{false};

// Written by the control handler and ServiceMain without a lock; each field
// is one atomic value and every report takes the whole record.
struct StatusRecord {
  std::atomic<std::uint32_t> serviceType{0};
  std::atomic<std::uint32_t> currentState{0};
  std::atomic<std::uint32_t> controlsAccepted{0};
  std::atomic<std::uint32_t> win32ExitCode{0};
  std::atomic<std::uint32_t> serviceSpecificExitCode{0};
  std::atomic<std::uint32_t> checkPoint{0};
  std::atomic<std::uint32_t> waitHint{0};
};
StatusRecord gStatus;
std::atomic<os::ServiceStatusHandle> gServiceStatusHandle{nullptr};

void ReportStatus() { os::ReportServiceStatus(gServiceStatusHandle.load(), CurrentServiceStatus()); }

void SetFailedStopped() {
  gStatus.currentState = os::kServiceStopped;
  gStatus.win32ExitCode = os::kErrorServiceSpecificError;
  gStatus.serviceSpecificExitCode = kServiceFailureCode;
}

// Argument lists handed to the Java side live until the process ends.
struct KeptArguments {
  ArgList list;
  std::vector<const char*> pointers;
};
const KeptArguments& SplitAndKeep(const std::string& text) {
  auto* kept = new KeptArguments{SplitArguments(text.c_str()), {}};
  for (const auto& arg : kept->list.args) kept->pointers.push_back(arg.c_str());
  kept->pointers.push_back(nullptr);
  return *kept;
}

// True when the VM exists and can be stopped; otherwise a VM that is not
// there yet is given up, so that the service ends without waiting for it.
bool TakeVmForStop() {
  VmState state = gVmState.load();
  for (;;) {
    if (state == VmState::Ready) return true;
    if (state == VmState::Failed || state == VmState::Abandoned) return false;
    if (gVmState.compare_exchange_weak(state, VmState::Abandoned)) {
      // The hooks of a VM still being made no longer hand over.
      gServiceRunOk = false;
      gServiceStopEvent.Signal();
      return false;
    }
  }
}

bool WaitsForReadiness() { return gReadiness.form != ServiceReadiness::Form::AtMainCall; }

// Once per run. Under a readiness rule the running state begins only now,
// unless a stop came first: a stopping service is never reported ready.
void ReportReady() {
  if (gReadyReported.load()) return;
  if (WaitsForReadiness()) {
    std::uint32_t pending = os::kServiceStartPending;
    if (!gStatus.currentState.compare_exchange_strong(pending, os::kServiceRunning)) return;
    gStatus.checkPoint = 0;
    gStatus.waitHint = 0;
  }
  if (gReadyReported.exchange(true)) return;
  const os::ServiceStatus running = CurrentServiceStatus();
  os::ReportServiceReady(gServiceStatusHandle.load(), WaitsForReadiness() ? &running : nullptr);
}

// Asks whether the port takes connections until it does or the run is
// stopping; meanwhile the Windows manager hears each second that the start
// goes on.
void PortWatcherThread(void*) {
  std::uint32_t waited = 0;
  while (!gReadyReported.load() && !gStopRequested.load() && !gServiceFinished.load()) {
    if (os::LocalPortAccepts(gReadiness.port)) {
      ReportReady();
      return;
    }
    os::SleepMilliseconds(kReadyPollMs);
    waited += kReadyPollMs;
    if (waited >= 1000) {
      waited = 0;
      if (gStatus.currentState.load() == os::kServiceStartPending) {
        ++gStatus.checkPoint;
        ReportStatus();
      }
    }
  }
}

std::string ReadinessText() {
  return gReadiness.form == ServiceReadiness::Form::Port ? "port " + std::to_string(gReadiness.port) + " took no connection"
                                                         : "main did not return";
}

}  // namespace

std::string ParseServiceReady(const std::string& text, ServiceReadiness& readiness) {
  readiness = ServiceReadiness();
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string value;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    value += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (value.empty()) return std::string();
  if (value == "main-returns") {
    readiness.form = ServiceReadiness::Form::MainReturns;
    return std::string();
  }
  const std::string prefix = "port:";
  if (value.compare(0, prefix.size(), prefix) == 0) {
    const std::string digits = value.substr(prefix.size());
    if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long port = std::stoul(digits);
      if (port >= 1 && port <= 65535) {
        readiness.form = ServiceReadiness::Form::Port;
        readiness.port = static_cast<std::uint16_t>(port);
        return std::string();
      }
    }
  }
  return "ServiceReady: '" + text.substr(0, 200) + "' is no readiness rule (use main-returns, or port:N with N from 1 to 65535)";
}

bool ServiceRunHungUp() { return gHungUp.load(); }

os::ServiceStatus CurrentServiceStatus() {
  os::ServiceStatus status;
  status.serviceType = gStatus.serviceType;
  status.currentState = gStatus.currentState;
  status.controlsAccepted = gStatus.controlsAccepted;
  status.win32ExitCode = gStatus.win32ExitCode;
  status.serviceSpecificExitCode = gStatus.serviceSpecificExitCode;
  status.checkPoint = gStatus.checkPoint;
  status.waitHint = gStatus.waitHint;
  return status;
}

void ResetServiceRun() {
  gExtraction = ExtractionResult();
  ResetServiceStreams();
  gServiceRunOk = false;
  gServiceFinished = false;
  gServiceStopEvent.Reset();
  gVmState = VmState::NotCreated;
  gStopTimedOut = false;
  gStopRequested = false;
  gHungUp = false;
  gReadiness = ServiceReadiness();
  gReadyReported = false;
  for (auto* field : {&gStatus.serviceType, &gStatus.currentState, &gStatus.controlsAccepted,
                      &gStatus.win32ExitCode, &gStatus.serviceSpecificExitCode, &gStatus.checkPoint,
                      &gStatus.waitHint}) {
    *field = 0;
  }
  gServiceStatusHandle = nullptr;
  gServiceEventSource = nullptr;
}

const ExtractionResult& ServiceExtraction() { return gExtraction; }

void RunAsService(const ExtractionResult& extraction) {
  gExtraction = extraction;
  gRunMode = RunMode::Service;
  if (!os::RunServiceDispatcher(gConfig.ServiceName, ServiceMain)) {
    ReportInternalError(rc::kServiceDispatcher);
  }
}

void ServiceMain(int, char**) {
  const std::string& name = gConfig.ServiceName;
  const os::EventSource source = os::OpenEventSource(name);
  if (source == nullptr) {
    // Nothing can be reported, but the manager must still learn that the
    // service has ended, or it would wait for it for good.
    gServiceStatusHandle = os::RegisterControlHandler(name, ServiceControlHandler);
    gStatus.serviceType = os::kServiceWin32OwnProcess;
    SetFailedStopped();
    ReportStatus();
    gServiceFinished = true;
    return;
  }
  gServiceEventSource = source;
  gServiceStatusHandle = os::RegisterControlHandler(name, ServiceControlHandler);
  ReportInfo(gConfig.MsgServiceStarted, name.c_str());

  gStatus.serviceType = os::kServiceWin32OwnProcess;
  gStatus.controlsAccepted = os::kServiceAcceptStop | os::kServiceAcceptShutdown;
  gStatus.win32ExitCode = 0;
  gStatus.serviceSpecificExitCode = 0;
  gStatus.checkPoint = 0;
  const std::string readinessProblem = ParseServiceReady(gConfig.ServiceReady, gReadiness);
  // Under a readiness rule the service starts pending, and runs once ready.
  gStatus.currentState = WaitsForReadiness() ? os::kServiceStartPending : os::kServiceRunning;
  gStatus.waitHint = WaitsForReadiness() ? kStartWaitHintMs : 0;
  if (!readinessProblem.empty()) {
    ReportError("%s", readinessProblem.c_str());
  } else {
    ReportStatus();
  }

  if (!readinessProblem.empty()) {
    // Nothing is started.
  } else if (!gServiceStopEvent.Create()) {
    ReportInternalError(rc::kServiceStopEvent);
  } else {
    if (!os::StartThread(ServiceWorkerThread, nullptr, nullptr)) {
      ReportInternalError(rc::kServiceWorkerThread);
    } else {
      gServiceStopEvent.Wait();
    }
    gServiceStopEvent.Close();
  }

  // After a stop time-out the VM still runs: what its streams wrote so far
  // reaches the log files.
  FinishLogStreams();
  // The time-out has made its report already; a "stopped" after it would
  // hide that the application never stopped.
  if (gStopTimedOut.load()) {
    SetFailedStopped();
  } else if (gHungUp.load()) {
    // Stopped as asked, with java's non-zero code for a hang-up.
    ReportInfo(gConfig.MsgServiceStopped, name.c_str());
    SetFailedStopped();
  } else if (readinessProblem.empty() && WaitsForReadiness() && !gReadyReported.load() && !gStopRequested.load()) {
    // The run ended before it was ready: a failed start, whatever its code.
    ReportError(kServiceNotReady, ReadinessText().c_str());
    ReportError(gConfig.MsgServiceStartFailed, name.c_str());
    SetFailedStopped();
  } else if (gServiceRunOk.load() || gVmState.load() == VmState::Abandoned) {
    ReportInfo(gConfig.MsgServiceStopped, name.c_str());
    gStatus.currentState = os::kServiceStopped;
  } else {
    ReportError(gConfig.MsgServiceStartFailed, name.c_str());
    SetFailedStopped();
  }
  gStatus.waitHint = 0;
  ReportStatus();

  // Cleared first: a report from another thread now drops instead of using
  // the source while it is being deregistered.
  os::CloseEventSource(gServiceEventSource.exchange(nullptr));
  gServiceFinished = true;
}

void ServiceControlHandler(std::uint32_t control) {
  const bool stop = control == os::kServiceControlStop || control == os::kServiceControlShutdown ||
                    control == os::kServiceControlHangUp;
  // One stop for the run: a second request (two signals in a row, a stop
  // and a shutdown) would call the application's stop a second time while
  // the first call still runs.
  if (!stop || gStopRequested.exchange(true)) {
    ReportStatus();
    return;
  }
  gHungUp = control == os::kServiceControlHangUp;
  gStatus.currentState = os::kServiceStopPending;
  gStatus.waitHint = kStopWaitHintMs;
  ReportStatus();
  if (!os::StartThread(ServiceStopThread, nullptr, nullptr)) ReportLastError();
  if (!os::StartThread(StopTimeoutThread, nullptr, nullptr)) {
    ReportLastError();
    gServiceStopEvent.Signal();
  }
}

void ServiceWorkerThread(void*) {
  // Set before the VM exists: the hooks may run during its creation.
  gServiceRunOk = true;
  VmState state = VmState::NotCreated;
  if (!gVmState.compare_exchange_strong(state, VmState::Creating)) return;
  const bool created = gServiceApplication.createVm();
  state = VmState::Creating;
  if (!gVmState.compare_exchange_strong(state, created ? VmState::Ready : VmState::Failed)) return;
  gServiceRunOk = created;
  if (!created) {
    gServiceStopEvent.Signal();
    return;
  }
  const KeptArguments& arguments = SplitAndKeep(gConfig.ServiceAppOptions);
  if (gReadiness.form == ServiceReadiness::Form::AtMainCall) {
    ReportReady();
  } else if (gReadiness.form == ServiceReadiness::Form::Port &&
             !os::StartThread(PortWatcherThread, nullptr, nullptr)) {
    ReportLastError();  // the port can't be watched: the run is never ready
  }
  const bool ran =
      gServiceApplication.runMainClass(arguments.list.count(), arguments.pointers.data(), false);
  if (ran && gReadiness.form == ServiceReadiness::Form::MainReturns) ReportReady();
  // Stored before the VM goes down: after a failed call, a System.exit while
  // it waits for the application's threads ends without a final report.
  gServiceRunOk = ran;
  // A failed main call still lets the VM finish the application's threads
  // and run its shutdown hooks; then the process ends with -1 as before.
  gServiceApplication.unloadVm();
  if (!ran) os::ExitProcess(-1);
  gServiceStopEvent.Signal();
}

void ServiceStopThread(void*) {
  if (!TakeVmForStop()) return;
  // A hang-up ends the application as java ends it on SIGHUP: System.exit
  // with 129, which runs the shutdown hooks.
  if (gHungUp.load()) {
    gServiceRunOk = gServiceApplication.exitApplication(os::kHangUpExitCode);
    return;
  }
  if (gConfig.StopWithSystemExit) {
    gServiceRunOk = gServiceApplication.exitApplication(0);
    return;
  }
  const KeptArguments& arguments = SplitAndKeep(gConfig.ServiceStopOptions);
  if (gServiceApplication.runMainClass(arguments.list.count(), arguments.pointers.data(), true)) return;
  // A stop call that fails (one that came before main had set up what it
  // stops, say) leaves the application running: it is ended as with
  // StopWithSystemExit, so that a stop at any moment ends the run with its
  // shutdown hooks run.
  gServiceRunOk = gServiceApplication.exitApplication(0);
}

void StopTimeoutThread(void*) {
  os::SleepMilliseconds(kStopTimeoutMs);
  ReportError(gConfig.MsgServiceStopTimeout, gConfig.ServiceName.c_str());
  gStopTimedOut = true;
  gServiceStopEvent.Signal();
}

}  // namespace corvid
