#include "service/service_java.h"

#include <optional>

#include "app/streams.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "jvm/java_state.h"
#include "os/console_screen.h"
#include "os/service_manager.h"
#include "service/capture.h"
#include "service/hooks.h"

namespace corvid {

namespace {
constexpr std::int32_t kCaptureMode = 2;
constexpr const char* kConsoleDevice = "CONOUT$";

// How the standard streams went once the capture started: neither captured
// nor logged when it gave up. Before that they are as configured.
std::optional<StreamModes> gStreamsAfterCapture;

template <typename Function>
void* HookAddress(Function function) {
  return reinterpret_cast<void*>(function);
}
}  // namespace

const ServiceDifferences& ServiceRunDifferences() {
  static const ServiceDifferences differences = [] {
    ServiceDifferences d;
    d.PrepareProcess = PrepareServiceProcess;
    d.HookOptions = ServiceHookOptions();
    d.InstallConsoleHandler = InstallServiceConsoleHandler;
    d.StartOutputCapture = StartOutputCapture;
    d.ReportJavaFailure = ReportServiceJavaFailure;
    return d;
  }();
  return differences;
}

void PrepareServiceProcess() {
  // The capture lock exists from the start; only the console is made here.
  os::AllocateConsole();
  os::ReopenStandardStreamsOnConsole();
}

std::vector<HookOption> ServiceHookOptions() {
  std::vector<HookOption> options = {{"vfprintf", HookAddress(VfprintfHook)},
                                     {"abort", HookAddress(AbortHook)},
                                     {"exit", HookAddress(ExitHook)}};
  if (const char* signalOption = os::ServiceSignalOption()) options.push_back({signalOption, nullptr});
  return options;
}

void InstallServiceConsoleHandler() { os::AddConsoleEventHandler(ServiceConsoleHandler); }

bool StartOutputCapture(JNIEnv* env) {
  const bool nonNt = gJava.NonNtPlatform;
  const bool outCaptured = gConfig.StdOutMode == kCaptureMode;
  const bool errCaptured = gConfig.StdErrMode == kCaptureMode;
  if (!outCaptured && !errCaptured) return true;
  if (!nonNt && CreateCapturePipe() == nullptr) {
    gStreamsAfterCapture = StreamModes();
    return true;
  }
  const std::string target = nonNt ? std::string(kConsoleDevice) : CapturePipeNameText();
  gReportingEnabled = false;
  const bool redirected =
      RedirectCapturedStreams(env, outCaptured ? target.c_str() : nullptr, errCaptured ? target.c_str() : nullptr);
  gReportingEnabled = true;
  if (!redirected) {
    CloseCapturePipe();
    gStreamsAfterCapture = StreamModes();
    return true;
  }
  if (!nonNt && !CapturePipeClientIsThisProcess()) {
    // The Java side reached another process's pipe, which must get nothing:
    // no capture, and the streams go back to the service's console, where
    // they were before. A run whose streams can't leave that pipe stops.
    CloseCapturePipe();
    gStreamsAfterCapture = StreamModes();
    gReportingEnabled = false;
    const bool back = RedirectCapturedStreams(env, outCaptured ? kConsoleDevice : nullptr,
                                              errCaptured ? kConsoleDevice : nullptr);
    gReportingEnabled = true;
    return back;
  }
  if (!nonNt && !StartCaptureReader()) {
    ReportInternalError(rc::kCaptureReaderThread);
    return false;
  }
  return true;
}

StreamModes ServiceStreamModes() {
  return gStreamsAfterCapture.value_or(StreamModes{gConfig.StdOutMode, gConfig.StdErrMode});
}

void ResetServiceStreams() { gStreamsAfterCapture.reset(); }

void ReportServiceJavaFailure(const std::string& message) {
  const StreamModes streams = ServiceStreamModes();
  if (streams.Out != 0 || streams.Err != 0) {
    ReportJavaErrorWithCapture(message);
    return;
  }
  ReportError("%s", message.c_str());
}

bool RedirectCapturedStreams(JNIEnv* env, const char* outTarget, const char* errTarget) {
  return RedirectStandardStreams(env, outTarget, outTarget != nullptr ? "setOut" : nullptr, errTarget,
                                 errTarget != nullptr ? "setErr" : nullptr);
}

}  // namespace corvid
