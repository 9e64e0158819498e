#include "app/streams.h"

#include <cstring>

#include "app/jni_support.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "os/process.h"
#include "os/shell.h"

namespace corvid {

namespace {

jclass FindSystemClass(JNIEnv* env) {
  return CheckResult(env, env->FindClass("java/lang/System"), {gConfig.MsgFindClass, "java/lang/System"});
}

}  // namespace

jobject OpenPrintStream(JNIEnv* env, const std::string& path) {
  jstring name = CheckResult(env, NewJavaString(env, path), {gConfig.MsgNewObject, "java/lang/String"});
  if (name == nullptr) return nullptr;
  jclass fileClass =
      CheckResult(env, env->FindClass("java/io/FileOutputStream"), {gConfig.MsgFindClass, "java/io/FileOutputStream"});
  if (fileClass == nullptr) return nullptr;
  jmethodID fileInit = CheckResult(env, env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;Z)V"),
                                   {gConfig.MsgFindMethod, "java/io/FileOutputStream(String, boolean)"});
  if (fileInit == nullptr) return nullptr;
  // A file that can't be opened makes the constructor throw; the check
  // prints that exception on the Java standard error.
  jobject file = CheckResult(env, env->NewObject(fileClass, fileInit, name, JNI_FALSE),
                             {gConfig.MsgNewObject, "java/io/FileOutputStream"});
  if (file == nullptr) return nullptr;
  jclass printClass =
      CheckResult(env, env->FindClass("java/io/PrintStream"), {gConfig.MsgFindClass, "java/io/PrintStream"});
  if (printClass == nullptr) return nullptr;
  jmethodID printInit = CheckResult(env, env->GetMethodID(printClass, "<init>", "(Ljava/io/OutputStream;)V"),
                                    {gConfig.MsgFindMethod, "java/io/PrintStream(java/io/OutputStream)"});
  if (printInit == nullptr) return nullptr;
  return CheckResult(env, env->NewObject(printClass, printInit, file), {gConfig.MsgNewObject, "java/io/PrintStream"});
}

bool SetStandardStream(JNIEnv* env, jclass systemClass, jobject stream, const char* setter) {
  jmethodID method = CheckResult(env, env->GetStaticMethodID(systemClass, setter, "(Ljava/io/PrintStream;)V"),
                                 {gConfig.MsgFindMethod, setter});
  if (method == nullptr) return false;
  env->CallStaticVoidMethod(systemClass, method, stream);
  return CheckCall(env, {gConfig.MsgInvoke, setter});
}

bool RedirectStandardStreams(JNIEnv* env, const char* outTarget, const char* outSetter,
                             const char* errTarget, const char* errSetter) {
  if (outSetter == nullptr && errSetter == nullptr) return true;
  jclass system = FindSystemClass(env);
  if (system == nullptr) return false;

  jobject outStream = nullptr;
  if (outSetter != nullptr) {
    outStream = OpenPrintStream(env, outTarget != nullptr ? outTarget : "");
    if (outStream == nullptr) return false;
    if (!SetStandardStream(env, system, outStream, outSetter)) return false;
  }
  if (errSetter != nullptr) {
    const char* target = errTarget != nullptr ? errTarget : "";
    // One stream for one target, so both streams write through one open
    // file in the order of the writes.
    jobject errStream = outStream;
    if (outStream == nullptr || std::strcmp(target, outTarget != nullptr ? outTarget : "") != 0) {
      errStream = OpenPrintStream(env, target);
      if (errStream == nullptr) return false;
    }
    if (!SetStandardStream(env, system, errStream, errSetter)) return false;
  }
  return true;
}

bool SetSystemProperty(JNIEnv* env, const std::string& key, const std::string& value) {
  jstring keyString = NewJavaString(env, key);
  // The value string stays null unless the key string was made, so one
  // report covers both.
  jstring valueString = nullptr;
  if (!CheckJavaException(env) && keyString != nullptr) valueString = NewJavaString(env, value);
  valueString = CheckResult(env, valueString, {gConfig.MsgNewObject, "java/lang/String"});
  if (valueString == nullptr) return false;
  jclass system = FindSystemClass(env);
  if (system == nullptr) return false;
  jmethodID setProperty =
      CheckResult(env,
                  env->GetStaticMethodID(system, "setProperty",
                                         "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
                  {gConfig.MsgFindMethod, "setProperty"});
  if (setProperty == nullptr) return false;
  env->CallStaticObjectMethod(system, setProperty, keyString, valueString);
  return CheckCall(env, {gConfig.MsgInvoke, "setProperty"});
}

bool SetLauncherProperties(JNIEnv* env) {
  std::string directory;
  if (!os::ReadCurrentDirectory(directory)) {
    ReportInternalError(gConfig.MsgAccessError, "CURRENT_DIR");
    return false;
  }
  if (!SetSystemProperty(env, "user.dir", directory)) return false;

  std::string executable;
  if (!os::GetModulePath(executable)) {
    ReportInternalError(gConfig.MsgAccessError, "CURRENT_EXE");
    return false;
  }
  if (!SetSystemProperty(env, "corvid.exe.path", executable)) return false;

  if (!os::LoadShellFolders()) return true;
  static constexpr struct {
    int csidl;
    const char* key;
  } kFolders[] = {
      {os::kFolderAppData, "corvid.csidl.appdata"},
      {os::kFolderLocalAppData, "corvid.csidl.local.appdata"},
      {os::kFolderPersonal, "corvid.csidl.personal"},
  };
  for (const auto& folder : kFolders) {
    std::string path;
    if (!os::ReadSpecialFolder(folder.csidl, path)) continue;
    if (!SetSystemProperty(env, folder.key, path)) return false;
  }
  return true;
}

}  // namespace corvid
