#include "service/hooks.h"

#include <cstdio>
#include <cstring>

#include "app/jni_support.h"
#include "app/log_streams.h"
#include "archives/archives.h"
#include "base/config.h"
#include "base/report.h"
#include "jvm/java_state.h"
#include "os/console.h"
#include "os/console_screen.h"
#include "os/process.h"
#include "os/threads.h"
#include "service/capture.h"
#include "service/service_java.h"
#include "service/service_runtime.h"

namespace corvid {

bool ExitJavaApplication(int code) { return ExitJavaApplicationOn(gJava.Vm, code); }

bool ExitJavaApplicationOn(JavaVM* vm, int code) {
  AttachedThread attached;
  JNIEnv* env = nullptr;
  if (!attached.Attach(vm, env)) {
    ReportError(gConfig.MsgAttachThread);
    return false;
  }
  jclass system = CheckResult(env, env->FindClass("java/lang/System"), {gConfig.MsgFindClass, "java/lang/System"});
  if (system == nullptr) return false;
  jmethodID exitMethod =
      CheckResult(env, env->GetStaticMethodID(system, "exit", "(I)V"), {gConfig.MsgFindMethod, "exit(int)"});
  if (exitMethod == nullptr) return false;
  env->CallStaticVoidMethod(system, exitMethod, static_cast<jint>(code));
  return CheckCall(env, {gConfig.MsgInvoke, "exit(int)"});
}

void HandOverToService(bool failed) {
  if (CleanupDue(ServiceExtraction())) SpawnCleanup();
  if (gRunMode.load() != RunMode::Service || !gServiceRunOk.load()) return;
  // A VM that aborted, or an application that exited with an error, ends
  // the service as failed, not as a clean stop.
  if (failed) gServiceRunOk = false;
  gServiceStopEvent.Signal();
  while (!gServiceFinished.load()) os::SleepMilliseconds(kFinishedPollMs);
}

void JNICALL AbortHook() {
  // The log files first: the service manager may end the process as soon
  // as the service reports its end.
  FinishLogStreams();
  ReportServiceJavaFailure(kAbortText);
  HandOverToService(true);
  os::AbortProcess();
}

void JNICALL ExitHook(jint code) {
  // An application that ends itself with a non-zero code has failed, and
  // the service manager's recovery is for exactly that.
  FinishLogStreams();
  HandOverToService(code != 0);
  os::ExitProcess(code);
}

jint JNICALL VfprintfHook(FILE*, const char* format, va_list arguments) {
  char message[kHookMessageBytes] = {};
  const int length = std::vsnprintf(message, sizeof message, format, arguments);
  const jint result = length < 0 || length > static_cast<int>(kHookMessageBytes) - 1 ? -1 : length;
  if (gJava.NonNtPlatform) {
    os::WriteStandardError(message);
    return result;
  }
  char copy[kCaptureBytes] = {};
  int n = 0;
  for (const char* c = message; *c != '\0'; ++c) {
    if (*c == '\n') copy[n++] = '\r';
    copy[n++] = *c;
  }
  AppendCapturedOutput(copy, n);
  return result;
}

bool ServiceConsoleHandler(std::uint32_t event) { return event == os::kCtrlLogoffEvent; }

}  // namespace corvid
