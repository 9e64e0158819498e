// The one reset of the unit tests: the fake machine and every process-wide
// record of the launcher as a new process finds them. Every fixture starts
// (and ends) with it, so no test sees what another one left behind.
#pragma once

#include "app/log_streams.h"
#include "archives/archives.h"
#include "base/config.h"
#include "base/report.h"
#include "jvm/java_state.h"
#include "jvm/runtime_search.h"
#include "service/capture.h"
#include "service/service_runtime.h"
#include "tests/fakes/fake_os.h"

namespace fake {

inline void ResetMachine() {
  using namespace corvid;
  // The first call sees the table as the program starts; tests replace it.
  static const ServiceApplication kStartApplication = gServiceApplication;
  // These may still touch the fakes (a lock, a handle), so they go first.
  ResetCapture();
  ResetLogStreams();
  ResetServiceRun();
  ResetCleanupStart();
  gServiceApplication = kStartApplication;
  gConfig = LauncherConfig();
  gRunMode = RunMode::Console;
  gReportingEnabled = true;
  gMessageBoxesAllowed = true;
  gJava = JavaState();
  Reset();
}

}  // namespace fake
