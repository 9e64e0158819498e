// Java runtime discovery, class path assembly and VM creation. May use
// base/, formats/ and os/. What differs under the service comes from the
// caller as a ServiceDifferences record.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "base/config.h"

namespace corvid {

// An option record handed to the VM with a hook function as its extra info.
struct HookOption {
  const char* optionString;
  void* extraInfo;
};

// What VM creation and the main call do differently under the service. The
// service runtime fills it; the console run passes it empty.
struct ServiceDifferences {
  // VM creation, first of all: prepares the process (a console of its own).
  void (*PrepareProcess)() = nullptr;
  // VM creation: option records after the split options (the VM's hooks).
  std::vector<HookOption> HookOptions;
  // The main call, before the streams are redirected.
  void (*InstallConsoleHandler)() = nullptr;
  // The main call, after the log files: points the captured streams at the
  // capture. False ends the run (reported already).
  bool (*StartOutputCapture)(JNIEnv* env) = nullptr;
  // Reports the finished message of a failure inside the Java runtime; null
  // reports it as an error of its own.
  void (*ReportJavaFailure)(const std::string& message) = nullptr;
};

// Finds, loads and creates the Java VM in this process, with the extracted
// files on the class path; false after the reason has been reported.
bool CreateJavaVm(const ServiceDifferences& differences = ServiceDifferences(),
                  const ExtractionResult& extraction = ExtractionResult());
// Detaches the thread, destroys the VM (waiting for non-daemon threads) and
// frees the runtime library.
void UnloadJavaVm();

// Early (before the runtime search) the working directory is
// WorkingDirectory; late (before the main call) it is StartDirectory when
// UseStartDirectory is set, else WorkingDirectory. An empty
// WorkingDirectory leaves the directory alone. False after reporting.
bool ChangeWorkingDirectory(bool early);

}  // namespace corvid
