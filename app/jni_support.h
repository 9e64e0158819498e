// Small helpers of every JNI step of the launcher.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

#include "jvm/jvm_creation.h"

namespace corvid {

// The name a launcher thread carries while attached to the VM.
constexpr const char* kStopperThreadName = "Corvid stopper thread";

// A launcher thread attached to the VM as kStopperThreadName. It leaves the
// VM when this ends, so every path out of the caller detaches.
class AttachedThread {
 public:
  AttachedThread() = default;
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  ~AttachedThread() { Detach(); }

  // False when there is no VM or it refuses the thread; the caller reports.
  bool Attach(JavaVM* vm, JNIEnv*& env);
  void Detach();

 private:
  JavaVM* vm_ = nullptr;
};

// True when a Java exception is pending; it is then described (its stack
// trace goes to the Java standard error as it stands) and cleared.
bool CheckJavaException(JNIEnv* env);

// What a failed JNI step reports: a configuration text and its argument. With
// the service's differences the step ran Java code, and the failure goes
// through ReportJavaError; without, through ReportError.
struct JniFailureReport {
  std::string_view format;
  const char* argument = nullptr;
  const ServiceDifferences* differences = nullptr;
};

void MakeFailureReport(const JniFailureReport& report);

// The result of a JNI call, or null after a pending exception or a null
// result; then the exception has been described and cleared and the report
// made. The check runs even for a non-null result: a call may throw and
// still return something.
template <typename Result>
Result CheckResult(JNIEnv* env, Result result, const JniFailureReport& report) {
  if (CheckJavaException(env) || result == nullptr) {
    MakeFailureReport(report);
    return nullptr;
  }
  return result;
}

// For a call without a result: false after a pending exception, described,
// cleared and reported.
bool CheckCall(JNIEnv* env, const JniFailureReport& report);

// A Java string of an 8-bit launcher text, converted from the platform's
// encoding to UTF-16. Null on failure (an exception may be pending).
jstring NewJavaString(JNIEnv* env, const std::string& text);

}  // namespace corvid
