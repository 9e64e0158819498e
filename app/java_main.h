// The main class found the way the java command finds it, for a main class
// in a module and for a jar's manifest: through the JDK's own launcher
// helper, so the checks, the manifest's attributes and the messages are
// java's.
#pragma once

#include <jni.h>

#include "jvm/java_options.h"
#include "jvm/jvm_creation.h"

namespace corvid {

// The launcher helper's modes of loading (the java command's numbers).
constexpr jint kLaunchModeJar = 2;
constexpr jint kLaunchModeModule = 3;

// The main class of target through sun.launcher.LauncherHelper's
// checkAndLoadMain; the class the first call loaded on later calls (a
// stop call), as the jar's agent and its exports are applied once. Null
// after reporting; the helper itself ends the process with 1, as java does,
// after printing its message to the application's standard error.
jclass LoadMainClassAsJava(JNIEnv* env, const MainTarget& target, const ServiceDifferences& differences);

}  // namespace corvid
