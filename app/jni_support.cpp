#include "app/jni_support.h"

#include "base/report.h"
#include "jvm/java_error.h"
#include "formats/utf8.h"

namespace corvid {

bool AttachedThread::Attach(JavaVM* vm, JNIEnv*& env) {
  if (vm == nullptr) return false;
  JavaVMAttachArgs args {};
  // A JNI version, not JavaVersionValue: that names the Java version the
  // application needs, and the VM refuses versions it doesn't know. HotSpot
  // takes the thread name only from a version it knows; 1.2 is one.
  args.version = JNI_VERSION_1_2;
  args.name = const_cast<char*>(kStopperThreadName);
  args.group = nullptr;
  void* attached = nullptr;
  if (vm->AttachCurrentThread(&attached, &args) != JNI_OK) return false;
  vm_ = vm;
  env = static_cast<JNIEnv*>(attached);
  return env != nullptr;
}

void AttachedThread::Detach() {
  if (vm_ != nullptr) vm_->DetachCurrentThread();
  vm_ = nullptr;
}

bool CheckJavaException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

void MakeFailureReport(const JniFailureReport& report) {
  if (report.differences != nullptr) {
    ReportJavaError(*report.differences, report.format, report.argument);
  } else {
    ReportError(report.format, report.argument);
  }
}

bool CheckCall(JNIEnv* env, const JniFailureReport& report) {
  if (!CheckJavaException(env)) return true;
  MakeFailureReport(report);
  return false;
}

jstring NewJavaString(JNIEnv* env, const std::string& text) {
  // NewStringUTF would read the bytes as modified UTF-8, which differs from
  // UTF-8 for NUL and every character beyond U+FFFF.
  const std::u16string wide = DecodeUtf8Leniently(text);
  static_assert(sizeof(char16_t) == sizeof(jchar), "a jchar is one UTF-16 unit");
  return env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
}

}  // namespace corvid
