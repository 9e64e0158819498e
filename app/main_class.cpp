#include <jni.h>

#include <string>
#include <vector>

#include "app/instance_handler.h"
#include "app/java_main.h"
#include "app/jni_support.h"
#include "app/log_streams.h"
#include "app/main_class.h"
#include "app/streams.h"
#include "app/watchdog.h"
#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "jvm/java_options.h"
#include "jvm/java_state.h"
#include "jvm/jvm_creation.h"

namespace corvid {

namespace {

constexpr const char* kMainSignatureName = "main(java/lang/String[])";


jobjectArray BuildArgumentArray(JNIEnv* env, const std::vector<std::string>& arguments) {
  jclass stringClass = env->FindClass("java/lang/String");
  // The array stays null unless the class was found, so one report covers
  // both.
  jobjectArray array = nullptr;
  if (!CheckJavaException(env) && stringClass != nullptr) {
    array = env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, nullptr);
  }
  array = CheckResult(env, array, {gConfig.MsgNewObject, "java/lang/String[]"});
  if (array == nullptr) return nullptr;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    jstring text = CheckResult(env, NewJavaString(env, arguments[i]), {gConfig.MsgNewObject, "java/lang/String"});
    if (text == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    if (!CheckCall(env, {gConfig.MsgSetArgument, arguments[i].c_str()})) return nullptr;
  }
  return array;
}

// Log files: a stream whose mode is 1 goes to its file, through the
// launcher when the file rotates.
bool RedirectToLogFiles(JNIEnv* env) {
  if (LogStreamsRotate()) return RedirectToRotatingLogs(env);
  const bool out = gConfig.StdOutMode == 1;
  const bool err = gConfig.StdErrMode == 1;
  return RedirectStandardStreams(env, out ? gConfig.StdOutFile.c_str() : nullptr, out ? "setOut" : nullptr,
                                 err ? gConfig.StdErrFile.c_str() : nullptr, err ? "setErr" : nullptr);
}

}  // namespace

bool RunMainClass(int count, const char* const* arguments, bool stopCall, const ServiceDifferences& differences) {
  if (!stopCall && !gConfig.EarlyWorkingDirectory && !ChangeWorkingDirectory(false)) return false;

  AttachedThread attached;
  JNIEnv* env = gJava.Env;
  if (stopCall) {
    if (!attached.Attach(gJava.Vm, env)) {
      ReportError(gConfig.MsgAttachThread);
      return false;
    }
  } else {
    if (env == nullptr) {
      ReportError(gConfig.MsgAttachThread);
      return false;
    }
    if (differences.InstallConsoleHandler != nullptr) differences.InstallConsoleHandler();
    if (!RedirectToLogFiles(env)) return false;
    if (differences.StartOutputCapture != nullptr && !differences.StartOutputCapture(env)) return false;
  }

  if (!SetLauncherProperties(env)) return false;

  jclass mainClass = nullptr;
  const MainTarget& target = CurrentMainTarget();
  Diagnose(std::string(target.kind == MainKind::Jar      ? "main class: the Main-Class of the jar "
                       : target.kind == MainKind::Module ? "main class: in a module: "
                                                         : "main class: ") +
           target.what + (stopCall ? " (the stop call)" : ""));
  // Before the class is looked for: a class not found is when they help most.
  const std::vector<std::string> applicationArguments = ApplicationArguments(count, arguments);
  if (DiagnosisEnabled()) {
    std::string shown;
    for (const std::string& argument : applicationArguments) shown += " \"" + argument + "\"";
    Diagnose("arguments (" + std::to_string(applicationArguments.size()) + "):" + shown);
  }
  if (target.kind == MainKind::Class) {
    mainClass = CheckResult(env, env->FindClass(gConfig.MainClass.c_str()),
                            {gConfig.MsgFindClass, gConfig.MainClass.c_str(), &differences});
  } else {
    mainClass = LoadMainClassAsJava(env, target, differences);
  }
  if (mainClass == nullptr) return false;
  jmethodID main = CheckResult(env, env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V"),
                               {gConfig.MsgFindMethod, kMainSignatureName, &differences});
  if (main == nullptr) return false;

  jobjectArray array = BuildArgumentArray(env, applicationArguments);
  if (array == nullptr) return false;

  if (!stopCall) {
    StartWatchdog(differences);
    StartInstanceHandler();
  }
  env->CallStaticVoidMethod(mainClass, main, array);
  if (!CheckCall(env, {gConfig.MsgInvoke, kMainSignatureName, &differences})) return false;

  return true;
}

}  // namespace corvid
