// The service's Java side as the console run's layers see it: what VM
// creation and the main call do differently under the service, handed to
// them as a ServiceDifferences record, and the redirection of the captured
// streams.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jvm/jvm_creation.h"

namespace corvid {

// The record a service run hands to CreateJavaVm and RunMainClass.
const ServiceDifferences& ServiceRunDifferences();

// VM creation, under the service: a console of the process's own with the
// standard streams reopened on it (the capture lock exists from the start).
void PrepareServiceProcess();

// The option records "vfprintf", "abort" and "exit" with the launcher's hook
// functions, appended after the split options under the service.
std::vector<HookOption> ServiceHookOptions();

// RunMainClass, under the service: registers the console control handler.
void InstallServiceConsoleHandler();

// RunMainClass, under the service: creates the capture pipe, points the
// mode-2 streams at it (reporting off meanwhile) and starts the reader.
// False only when the reader thread can't be started (already reported).
bool StartOutputCapture(JNIEnv* env);

// The modes of the standard streams under the service (0 console, 1 log
// file, 2 captured).
struct StreamModes {
  std::int32_t Out = 0;
  std::int32_t Err = 0;
};
// As configured until the capture starts; both 0 once it gave up.
StreamModes ServiceStreamModes();
// A new service run starts with the configured modes.
void ResetServiceStreams();

// A Java failure under the service: with a stream captured or in a log file,
// the finished message goes with the captured output as details.
void ReportServiceJavaFailure(const std::string& message);

// Points each stream with a target at it (System.out for outTarget,
// System.err for errTarget; equal targets share one stream). False after a
// failure, which is reported unless reporting is off.
bool RedirectCapturedStreams(JNIEnv* env, const char* outTarget, const char* errTarget);

}  // namespace corvid
