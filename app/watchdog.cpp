#include "app/watchdog.h"

#include <atomic>
#include <chrono>
#include <string>

#include "app/jni_support.h"
#include "app/log_streams.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "jvm/java_state.h"
#include "os/process.h"
#include "os/service_manager.h"
#include "os/threads.h"

namespace corvid {

namespace {

constexpr const char* kProbeThreadName = "Corvid watchdog";
constexpr const char* kDumpThreadName = "Corvid thread dump";
constexpr std::uint32_t kWatchIntervalMs = 250;

std::atomic<std::uint64_t> gProgress{0};
std::atomic<bool> gStarted{false};
std::atomic<bool> gStopped{false};
std::atomic<bool> gDumpDone{false};
// Signalled once the probe is attached (or has failed), so that the
// application's main finds the watchdog's thread in place.
os::EventHandle gProbeReady = nullptr;
using ExitHookEntry = void(JNICALL*)(jint);
ExitHookEntry gExitHook = nullptr;

JNIEnv* AttachAsDaemon(const char* name) {
  if (gJava.Vm == nullptr) return nullptr;
  JavaVMAttachArgs args{};
  args.version = JNI_VERSION_1_2;
  args.name = const_cast<char*>(name);
  void* env = nullptr;
  return gJava.Vm->AttachCurrentThreadAsDaemon(&env, &args) == JNI_OK ? static_cast<JNIEnv*>(env) : nullptr;
}

// Each round allocates and calls into Java: both wait while the VM is held
// at a safepoint, and both stop when this thread is suspended.
void Probe(void*) {
  JNIEnv* env = AttachAsDaemon(kProbeThreadName);
  os::SignalEvent(gProbeReady);
  if (env == nullptr) {
    ReportError(gConfig.MsgAttachThread);
    return;
  }
  jclass threadClass = env->FindClass("java/lang/Thread");
  jclass stringClass = threadClass == nullptr ? nullptr : env->FindClass("java/lang/String");
  jmethodID yield = stringClass == nullptr ? nullptr : env->GetStaticMethodID(threadClass, "yield", "()V");
  if (CheckJavaException(env) || yield == nullptr) {
    ReportError(gConfig.MsgFindMethod, "java/lang/Thread.yield()");
    return;
  }
  for (;;) {
    jobjectArray array = env->NewObjectArray(1, stringClass, nullptr);
    if (array != nullptr) env->DeleteLocalRef(array);
    env->CallStaticVoidMethod(threadClass, yield);
    // An allocation that fails (the heap is full) is no progress.
    if (!CheckJavaException(env) && array != nullptr) ++gProgress;
    os::SleepMilliseconds(kWatchdogProbeMs);
  }
}

// The VM's own thread dump, as jcmd's Thread.print gives it, printed on
// System.err: through the platform's diagnostic command bean.
bool PrintThreadDump(JNIEnv* env) {
  jclass factory = env->FindClass("java/lang/management/ManagementFactory");
  jmethodID platformServer = factory == nullptr ? nullptr
                                                : env->GetStaticMethodID(factory, "getPlatformMBeanServer",
                                                                         "()Ljavax/management/MBeanServer;");
  jobject server = platformServer == nullptr ? nullptr : env->CallStaticObjectMethod(factory, platformServer);
  jclass nameClass = server == nullptr ? nullptr : env->FindClass("javax/management/ObjectName");
  jmethodID nameConstructor = nameClass == nullptr ? nullptr
                                                   : env->GetMethodID(nameClass, "<init>", "(Ljava/lang/String;)V");
  jstring nameText =
      nameConstructor == nullptr ? nullptr : env->NewStringUTF("com.sun.management:type=DiagnosticCommand");
  jobject name = nameText == nullptr ? nullptr : env->NewObject(nameClass, nameConstructor, nameText);
  jclass serverClass = name == nullptr ? nullptr : env->FindClass("javax/management/MBeanServer");
  jmethodID invoke =
      serverClass == nullptr
          ? nullptr
          : env->GetMethodID(serverClass, "invoke",
                             "(Ljavax/management/ObjectName;Ljava/lang/String;[Ljava/lang/Object;[Ljava/lang/String;)"
                             "Ljava/lang/Object;");
  jclass stringClass = invoke == nullptr ? nullptr : env->FindClass("java/lang/String");
  jclass objectClass = stringClass == nullptr ? nullptr : env->FindClass("java/lang/Object");
  jobjectArray noOptions = objectClass == nullptr ? nullptr : env->NewObjectArray(0, stringClass, nullptr);
  jobjectArray parameters = noOptions == nullptr ? nullptr : env->NewObjectArray(1, objectClass, noOptions);
  jobjectArray signature = parameters == nullptr ? nullptr : env->NewObjectArray(1, stringClass, nullptr);
  jstring signatureText = signature == nullptr ? nullptr : env->NewStringUTF("[Ljava.lang.String;");
  if (signatureText != nullptr) env->SetObjectArrayElement(signature, 0, signatureText);
  jstring operation = signatureText == nullptr ? nullptr : env->NewStringUTF("threadPrint");
  jobject dump = operation == nullptr ? nullptr
                                      : env->CallObjectMethod(server, invoke, name, operation, parameters, signature);
  jclass systemClass = dump == nullptr ? nullptr : env->FindClass("java/lang/System");
  jfieldID errField = systemClass == nullptr ? nullptr
                                             : env->GetStaticFieldID(systemClass, "err", "Ljava/io/PrintStream;");
  jobject err = errField == nullptr ? nullptr : env->GetStaticObjectField(systemClass, errField);
  jclass streamClass = err == nullptr ? nullptr : env->FindClass("java/io/PrintStream");
  jmethodID println = streamClass == nullptr ? nullptr : env->GetMethodID(streamClass, "println", "(Ljava/lang/Object;)V");
  jmethodID flush = println == nullptr ? nullptr : env->GetMethodID(streamClass, "flush", "()V");
  if (flush == nullptr || env->ExceptionCheck()) {
    CheckJavaException(env);
    return false;
  }
  env->CallVoidMethod(err, println, dump);
  env->CallVoidMethod(err, flush);
  return !CheckJavaException(env);
}

void DumpThreads(void*) {
  if (JNIEnv* env = AttachAsDaemon(kDumpThreadName)) PrintThreadDump(env);
  gDumpDone = true;
}

[[noreturn]] void EndHungApplication(std::int32_t seconds) {
  ReportError(kWatchdogAlarm, std::to_string(seconds).c_str());
  // A VM held at a safepoint never lets the dump's thread in: the wait for
  // it is bounded, and the process ends either way.
  if (os::StartThread(DumpThreads, nullptr, nullptr)) {
    for (std::uint32_t waited = 0; !gDumpDone.load() && waited < kThreadDumpLimitMs; waited += 50) {
      os::SleepMilliseconds(50);
    }
  }
  if (gExitHook != nullptr) gExitHook(255);
  FinishLogStreams();
  os::ExitProcess(255);
}

void Watch(void*) {
  using Clock = std::chrono::steady_clock;
  const std::int32_t seconds = gConfig.ServiceWatchdogSeconds;
  const auto limit = std::chrono::seconds(seconds);
  std::uint64_t seen = gProgress.load();
  Clock::time_point lastProgress = Clock::now();
  Clock::time_point lastAlive = Clock::time_point();
  for (;;) {
    os::SleepMilliseconds(kWatchIntervalMs);
    const Clock::time_point now = Clock::now();
    const std::uint64_t progress = gProgress.load();
    if (progress != seen) {
      seen = progress;
      lastProgress = now;
      if (now - lastAlive >= std::chrono::seconds(1)) {
        os::ReportServiceAlive();
        lastAlive = now;
      }
    } else if (now - lastProgress >= limit && !gStopped.load()) {
      EndHungApplication(seconds);
    }
  }
}

}  // namespace

void StopWatchdog() { gStopped = true; }

void StartWatchdog(const ServiceDifferences& differences) {
  if (gConfig.ServiceWatchdogSeconds <= 0 || gStarted.exchange(true)) return;
  for (const HookOption& hook : differences.HookOptions) {
    if (std::string(hook.optionString) == "exit") gExitHook = reinterpret_cast<ExitHookEntry>(hook.extraInfo);
  }
  gProbeReady = os::CreateAutoResetEvent();
  if (gProbeReady == nullptr || !os::StartThread(Probe, nullptr, nullptr)) {
    ReportLastError();
    return;
  }
  os::WaitForEvent(gProbeReady);
  if (!os::StartThread(Watch, nullptr, nullptr)) ReportLastError();
}

}  // namespace corvid
