#include <jni.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/java_main.h"
#include "app/jni_support.h"
#include "app/streams.h"
#include "archives/archives.h"
#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "jvm/java_options.h"
#include "jvm/java_state.h"
#include "jvm/jvm.h"

namespace corvid {

namespace {

constexpr const char* kMainSignatureName = "main(java/lang/String[])";

// A stop call's thread leaves the VM on every path out of the call.
class AttachedThread {
 public:
  AttachedThread() = default;
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  ~AttachedThread() { Detach(); }

  bool Attach(JNIEnv*& env) {
    if (gJava.Vm == nullptr) return false;
    JavaVMAttachArgs args {};
    // A JNI version, not JavaVersionValue: that names the Java version the
    // application needs, and the VM refuses versions it doesn't know.
    args.version = JNI_VERSION_1_2;
    args.name = const_cast<char*>("Corvid stopper thread");
    args.group = nullptr;
    void* attached = nullptr;
    if (gJava.Vm->AttachCurrentThread(&attached, &args) != 0) return false;
    vm_ = gJava.Vm;
    env = static_cast<JNIEnv*>(attached);
    return env != nullptr;
  }
  void Detach() {
    if (vm_ != nullptr) vm_->DetachCurrentThread();
    vm_ = nullptr;
  }

 private:
  JavaVM* vm_ = nullptr;
};

jobjectArray BuildArgumentArray(JNIEnv* env, const std::vector<std::string>& arguments) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = nullptr;
  if (!CheckJavaException(env) && stringClass != nullptr) {
    array = env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, nullptr);
  }
  if (CheckJavaException(env) || array == nullptr) {
    ReportError(gConfig.MsgNewObject, "java/lang/String[]");
    return nullptr;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    jstring text = NewJavaString(env, arguments[i]);
    if (CheckJavaException(env) || text == nullptr) {
      ReportError(gConfig.MsgNewObject, "java/lang/String");
      return nullptr;
    }
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    if (CheckJavaException(env)) {
      ReportError(gConfig.MsgSetArgument, arguments[i].c_str());
      return nullptr;
    }
  }
  return array;
}

// Log files: a stream whose mode is 1 goes to its file.
bool RedirectToLogFiles(JNIEnv* env) {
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
    if (!attached.Attach(env)) {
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
  if (target.kind == MainKind::Class) {
    mainClass = env->FindClass(gConfig.MainClass.c_str());
    if (CheckJavaException(env) || mainClass == nullptr) {
      ReportJavaError(differences, gConfig.MsgFindClass, gConfig.MainClass.c_str());
      return false;
    }
  } else {
    mainClass = LoadMainClassAsJava(env, target, differences);
    if (mainClass == nullptr) return false;
  }
  jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (CheckJavaException(env) || main == nullptr) {
    ReportJavaError(differences, gConfig.MsgFindMethod, kMainSignatureName);
    return false;
  }

  jobjectArray array = BuildArgumentArray(env, ApplicationArguments(count, arguments));
  if (array == nullptr) return false;

  env->CallStaticVoidMethod(mainClass, main, array);
  if (CheckJavaException(env)) {
    ReportJavaError(differences, gConfig.MsgInvoke, kMainSignatureName);
    return false;
  }

  attached.Detach();
  if (gConfig.ExtractedCount > 0 && gConfig.RemoveExtractedFiles) SpawnCleanup();
  return true;
}

}  // namespace corvid
