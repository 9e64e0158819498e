// The Java state of the process: the loaded runtime library, the VM and the
// environment of the thread that created it. Set by CreateJavaVm, read by
// app/ and service/.
#pragma once

#include <jni.h>

#include <string>

#include "os/dynlib.h"

namespace corvid {

// How the application's main class is found.
enum class MainKind { Class, Module, Jar };

struct MainTarget {
  MainKind kind = MainKind::Class;
  // As the java command names it: the dotted class, "module/class" (or the
  // module alone), the jar's path.
  std::string what;
  std::string module;
};

using CreateJavaVmEntry = jint(JNICALL*)(JavaVM**, void**, void*);

struct JavaState {
  // True when the system is not of the Windows NT family.
  bool NonNtPlatform = false;
  os::Library JvmLibrary = nullptr;
  CreateJavaVmEntry CreateEntry = nullptr;
  JavaVM* Vm = nullptr;
  // Belongs to the creating thread; other threads attach for their own.
  JNIEnv* Env = nullptr;
  // What CreateJavaVm settled to start (the jar's path as it went onto the
  // class path), and the main class the launcher helper loaded for it (a
  // global reference), kept for a stop call.
  MainTarget Target;
  jclass HelperLoadedMain = nullptr;
};

extern JavaState gJava;

}  // namespace corvid
