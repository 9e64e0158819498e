// Rotating log files: a stream in mode 1 with rotation on goes through a
// pipe that a launcher thread reads and writes to its RotatingLog, so the
// launcher decides when a new file starts. Every end of the process drains
// the pipes first.
#pragma once

#include <jni.h>

#include "jvm/jvm_creation.h"

namespace corvid {

// Rotation is on and a stream is in mode 1.
bool LogStreamsRotate();

// The main call, in place of the plain log files: points the mode-1 streams
// at their pipes and starts the writers. A pipe that can't be had leaves the
// streams on their files, unrotated, after a report. False after a
// reported failure that ends the run (a log file that can't be opened).
bool RedirectToRotatingLogs(JNIEnv* env);

// Writes what the pipes hold to the files, then stops the writers; later
// calls, from any thread, find nothing to do. Every end of the process
// calls it: after the VM is unloaded, and in the exit and abort hooks.
void FinishLogStreams();

// What the console run hands to CreateJavaVm: the exit and abort hooks when
// the streams rotate (System.exit and a fatal error then drain the pipes),
// else nothing.
ServiceDifferences ConsoleRunDifferences();

// Only tests: forgets the streams of an earlier case.
void ResetLogStreams();

}  // namespace corvid
