#include "launcher/startup.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/instance_handler.h"
#include "app/log_streams.h"
#include "app/main_class.h"
#include "app/watchdog.h"
#include "archives/archives.h"
#include "base/config.h"
#include "base/report.h"
#include "jvm/class_data_cache.h"
#include "jvm/java_options.h"
#include "jvm/jvm_creation.h"
#include "os/desktop.h"
#include "os/os.h"
#include "os/paths.h"
#include "service/service_commands.h"

namespace corvid {

namespace {

// The cleanup child's process id, read as a decimal number as %u would.
std::uint32_t ParseProcessId(const char* text) {
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// Makes the executable's folder current. Failures are reported and start-up
// goes on with whatever directory is current.
void EnterExecutableFolder() {
  std::string folder;
  if (!os::ReadExecutableFolder(folder)) {
    ReportInternalError(LoadSlotText(kSlotMsgAccessError), "CURRENT_EXE");
    return;
  }
  if (!os::ChangeCurrentDirectory(folder)) {
    ReportInternalError(LoadSlotText(kSlotMsgAccessError), folder.c_str());
  }
}

}  // namespace

int LauncherMain(int argc, char** argv) {
  // Before anything opens a file, which would otherwise take the number of a
  // closed standard stream and receive its output.
  os::ReserveStandardStreams();
  gRunMode = RunMode::Console;

  if (argc == 3 && std::strcmp(argv[1], kCleanupChildSwitch) == 0) {
    gMessageBoxesAllowed = false;  // it runs detached, after the application
    RemoveExtractedFilesChild(ParseProcessId(argv[2]));
    return 0;
  }

  if (argc == 4 && std::strcmp(argv[1], kClassDataBuilderSwitch) == 0) {
    gMessageBoxesAllowed = false;  // it runs detached, its output discarded
    return RunClassDataBuilder(ParseProcessId(argv[2]), argv[3]);
  }

  if (!CheckConfigurationReadable(argc > 0 ? argv[0] : nullptr)) return -1;

  std::string startDirectory;
  if (!os::ReadCurrentDirectory(startDirectory)) {
    ReportInternalError(LoadSlotText(kSlotMsgAccessError), "CURRENT_DIR");
    return 0;
  }
  EnterExecutableFolder();

  const std::optional<std::string> firstArgument =
      argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt;
  ExtractionResult extraction;
  if (LoadConfiguration(firstArgument, startDirectory)) extraction = ExtractPackagedFiles();

  if (!gConfig.ServiceName.empty()) {
    int exitCode = 0;
    if (DispatchServiceCommand(argc, argv, extraction, exitCode)) return exitCode;
    if (gConfig.ServiceOnly) {
      ReportInfo(gConfig.MsgServiceOnly);
      return 0;
    }
  }

  if (!gConfig.AllowMultipleInstances) {
    bool running = os::NamedMutexExists(gConfig.MainClass);
    std::string place;
    if (!running && !os::CreateNamedMutex(gConfig.MainClass, place)) {
      // The single instance is a promise: a run without the mutex would
      // break it without a word.
      if (os::LastError() != os::kErrorAlreadyExists) {
        ReportInternalError(gConfig.MsgAccessError, place.c_str());
        return -1;
      }
      running = true;  // taken by a start at the same moment
    }
    if (running) {
      if (HandOverToRunningInstance(argc - 1, argv + 1)) {
        os::BringInstanceToForeground(gConfig.MainClass);
        return 0;
      }
      ReportError(gConfig.MsgAlreadyRunning);
      // After the report: a message box of the windowed launcher would take
      // the foreground back when it opens.
      os::BringInstanceToForeground(gConfig.MainClass);
      return 0;
    }
    os::PublishInstance(gConfig.MainClass);
    OpenInstanceRequests();
  }

  RecordCommandArguments(argc - 1, argv + 1);
  if (!CreateJavaVm(ConsoleRunDifferences(), extraction)) return -1;
  // A failed call (main threw, its class or method or a log file failed)
  // ends like a returned main, as java does: the VM waits for the
  // application's non-daemon threads and runs its shutdown hooks, or data
  // they would write is lost. The report and the exit code stay.
  const bool ran = RunMainClass(argc - 1, argv + 1, false);
  if (ran && CleanupDue(extraction)) SpawnCleanup();
  UnloadJavaVm();
  StopWatchdog();
  FinishLogStreams();
  if (!ran) os::ExitProcess(-1);
  return 0;
}

}  // namespace corvid
