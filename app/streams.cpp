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
  jclass system = env->FindClass("java/lang/System");
  if (CheckJavaException(env) || system == nullptr) {
    ReportError(gConfig.MsgFindClass, "java/lang/System");
    return nullptr;
  }
  return system;
}

}  // namespace

jobject OpenPrintStream(JNIEnv* env, const std::string& path) {
  jstring name = NewJavaString(env, path);
  if (CheckJavaException(env) || name == nullptr) {
    ReportError(gConfig.MsgNewObject, "java/lang/String");
    return nullptr;
  }
  jclass fileClass = env->FindClass("java/io/FileOutputStream");
  if (CheckJavaException(env) || fileClass == nullptr) {
    ReportError(gConfig.MsgFindClass, "java/io/FileOutputStream");
    return nullptr;
  }
  jmethodID fileInit = env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;Z)V");
  if (CheckJavaException(env) || fileInit == nullptr) {
    ReportError(gConfig.MsgFindMethod, "java/io/FileOutputStream(String, boolean)");
    return nullptr;
  }
  // A file that can't be opened makes the constructor throw; the check
  // prints that exception on the Java standard error.
  jobject file = env->NewObject(fileClass, fileInit, name, JNI_FALSE);
  if (CheckJavaException(env) || file == nullptr) {
    ReportError(gConfig.MsgNewObject, "java/io/FileOutputStream");
    return nullptr;
  }
  jclass printClass = env->FindClass("java/io/PrintStream");
  if (CheckJavaException(env) || printClass == nullptr) {
    ReportError(gConfig.MsgFindClass, "java/io/PrintStream");
    return nullptr;
  }
  jmethodID printInit = env->GetMethodID(printClass, "<init>", "(Ljava/io/OutputStream;)V");
  if (CheckJavaException(env) || printInit == nullptr) {
    ReportError(gConfig.MsgFindMethod, "java/io/PrintStream(java/io/OutputStream)");
    return nullptr;
  }
  jobject stream = env->NewObject(printClass, printInit, file);
  if (CheckJavaException(env) || stream == nullptr) {
    ReportError(gConfig.MsgNewObject, "java/io/PrintStream");
    return nullptr;
  }
  return stream;
}

bool SetStandardStream(JNIEnv* env, jclass systemClass, jobject stream, const char* setter) {
  jmethodID method = env->GetStaticMethodID(systemClass, setter, "(Ljava/io/PrintStream;)V");
  if (CheckJavaException(env) || method == nullptr) {
    ReportError(gConfig.MsgFindMethod, setter);
    return false;
  }
  env->CallStaticVoidMethod(systemClass, method, stream);
  if (CheckJavaException(env)) {
    ReportError(gConfig.MsgInvoke, setter);
    return false;
  }
  return true;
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
  jstring valueString = nullptr;
  if (!CheckJavaException(env) && keyString != nullptr) valueString = NewJavaString(env, value);
  if (CheckJavaException(env) || keyString == nullptr || valueString == nullptr) {
    ReportError(gConfig.MsgNewObject, "java/lang/String");
    return false;
  }
  jclass system = env->FindClass("java/lang/System");
  if (CheckJavaException(env) || system == nullptr) {
    ReportError(gConfig.MsgFindClass, "java/lang/System");
    return false;
  }
  jmethodID setProperty = env->GetStaticMethodID(system, "setProperty",
                                                 "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  if (CheckJavaException(env) || setProperty == nullptr) {
    ReportError(gConfig.MsgFindMethod, "setProperty");
    return false;
  }
  env->CallStaticObjectMethod(system, setProperty, keyString, valueString);
  if (CheckJavaException(env)) {
    ReportError(gConfig.MsgInvoke, "setProperty");
    return false;
  }
  return true;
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
