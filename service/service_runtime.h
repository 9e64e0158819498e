// The service runtime under the service control manager (or systemd), and
// the state a run shares with the VM hooks: the run flags and the stop event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/config.h"
#include "os/service_manager.h"
#include "os/threads.h"

namespace corvid {

constexpr std::uint32_t kStopTimeoutMs = 30000;
constexpr std::uint32_t kStopWaitHintMs = 40000;
constexpr std::uint32_t kServiceFailureCode = 1013;
// While a readiness rule is waited for, the Windows manager is told to wait
// this long between reports; the port watcher reports again each second.
constexpr std::uint32_t kStartWaitHintMs = 30000;
constexpr std::uint32_t kReadyPollMs = 20;

// When the service is ready (ServiceReady): as its main method is called
// (empty, as before), once main returns ("main-returns"), or once a local
// TCP port takes connections ("port:N").
struct ServiceReadiness {
  enum class Form { AtMainCall, MainReturns, Port };
  Form form = Form::AtMainCall;
  std::uint16_t port = 0;
};
// Reads ServiceReady (white space around it ignored, the words in any
// letter case, N from 1 to 65535). Returns the problem, naming the bad
// value, or an empty text with readiness filled.
std::string ParseServiceReady(const std::string& text, ServiceReadiness& readiness);
constexpr const char* kServiceNotReady = "ServiceReady: the application ended before it was ready (%s)";

// Connects to the service control manager and returns when the service has
// stopped. The run puts the extracted files on the class path and starts
// the cleanup child as they ask.
void RunAsService(const ExtractionResult& extraction);
// The extraction the service run was started with.
const ExtractionResult& ServiceExtraction();
void ServiceMain(int argc, char** argv);
void ServiceControlHandler(std::uint32_t control);
void ServiceWorkerThread(void* ignored);
void ServiceStopThread(void* ignored);
void StopTimeoutThread(void* ignored);

// True when the run ended on a hang-up (SIGHUP): the process then ends with
// os::kHangUpExitCode, as java does, whichever thread ends it.
bool ServiceRunHungUp();

// The status record as last set; reported whole on every change.
os::ServiceStatus CurrentServiceStatus();

// The Java side of a service run. Tests replace it with fakes.
struct ServiceApplication {
  bool (*createVm)();
  bool (*runMainClass)(int count, const char* const* arguments, bool stopCall);
  void (*unloadVm)();
  bool (*exitApplication)(int code);
};
extern ServiceApplication gServiceApplication;

// A process runs the service once; tests start each run afresh with this.
void ResetServiceRun();

// False once a step of the run failed; the hooks hand over only while set.
extern std::atomic<bool> gServiceRunOk;
// Set once the final status has been reported and the event source is gone.
extern std::atomic<bool> gServiceFinished;

// Ends the service's wait. Its handle is kept open until the process ends,
// so a signal after Close does nothing instead of touching a handle value
// that may belong to an unrelated object by then.
class ServiceStopEvent {
 public:
  bool Create();
  // Does nothing before Create and after Close.
  void Signal();
  void Wait();
  void Close();
  void Reset();

 private:
  std::atomic<os::EventHandle> handle_{nullptr};
  std::atomic<bool> closed_{false};
};
extern ServiceStopEvent gServiceStopEvent;

}  // namespace corvid
