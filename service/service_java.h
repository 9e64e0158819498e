// The service side's use of the console run's stream redirection.
#pragma once

#include <jni.h>

namespace corvid {

// Points each stream with a target at it (System.out for outTarget,
// System.err for errTarget; equal targets share one stream). False after a
// failure, which is reported unless reporting is off.
bool RedirectCapturedStreams(JNIEnv* env, const char* outTarget, const char* errTarget);

}  // namespace corvid
