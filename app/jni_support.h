// Small helpers of every JNI step of the launcher.
#pragma once

#include <jni.h>

#include <string>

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

// A Java string of an 8-bit launcher text, converted from the platform's
// encoding to UTF-16. Null on failure (an exception may be pending).
jstring NewJavaString(JNIEnv* env, const std::string& text);

}  // namespace corvid
