#include "service/service_commands.h"

#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "os/error.h"
#include "os/process.h"
#include "os/service_config.h"
#include "os/vm_option_text.h"
#include "service/service_recovery.h"
#include "service/service_runtime.h"
#include "service/systemd_unit.h"

namespace corvid {

namespace {

constexpr const char* kEventLogKeyPrefix = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr std::uint32_t kTypesSupported = 7;
// Paths live in buffers of MAX_PATH bytes, NUL included.
constexpr std::size_t kPathBytes = 260;
constexpr const char* kServiceSettingNotKept = "The service manager doesn't keep %s; the service is installed without it.";
constexpr const char* kPathWouldBeExpanded =
    "The service can't be installed from %s: the service manager would read the text between two '%%' "
    "in that path as a variable's name, and the folder has no short name without '%%'. "
    "Move the launcher to a folder whose path has no '%%'.";

// Reports the thread's last error; the owners close the handles afterwards.
int FailInstall() {
  ReportLastError();
  return -1;
}

// The settings beyond the registration, checked before anything is made.
struct ServiceSettings {
  std::vector<os::RecoveryAction> actions;
  std::string account;
};

bool CheckServiceSettings(const std::string& name, ServiceSettings& settings) {
  std::string problem = ParseFailureActions(gConfig.ServiceFailureActions, settings.actions);
  if (problem.empty() && !settings.actions.empty()) {
    problem = CheckFailureResetSeconds(gConfig.ServiceFailureResetSeconds);
  }
  if (problem.empty()) {
    problem = WindowsServiceAccount(gConfig.ServiceAccount, name, gConfig.ServiceInteractive, settings.account);
  }
  ServiceReadiness readiness;
  if (problem.empty()) problem = ParseServiceReady(gConfig.ServiceReady, readiness);
  if (problem.empty()) return true;
  ReportError("%s", problem.c_str());
  return false;
}

std::string ErrorReason(os::ErrorCode error) { return os::ErrorText(error, 512); }

void ReportSettingNotKept(const char* what, const std::string& reason) {
  const std::string shown = std::string(what) + " (" + reason + ")";
  ReportError(kServiceSettingNotKept, shown.c_str());
}

// A setting the manager doesn't hold at all (a manager older than Vista's,
// Wine's) is left out with a report: the service still runs, and
// recovers from crashes where the actions were taken. Any other refusal
// takes the service away again, so that it isn't left without what was
// asked for and the next -install starts afresh.
bool ApplySetting(os::ScHandle service, bool applied, const char* what) {
  if (applied) return true;
  const os::ErrorCode error = os::LastError();
  if (error == os::kErrorInvalidLevel) {
    ReportSettingNotKept(what, ErrorReason(error));
    return true;
  }
  os::DeleteNamedService(service);
  os::SetLastError(error);
  return false;
}

bool ApplyServiceSettings(os::ScHandle service, const ServiceSettings& settings) {
  if (!settings.actions.empty()) {
    const auto reset = static_cast<std::uint32_t>(gConfig.ServiceFailureResetSeconds);
    const char* what = "the failure actions (ServiceFailureActions)";
    if (!ApplySetting(service, os::SetServiceFailureActions(service, settings.actions, reset), what)) {
      return false;
    }
    std::vector<os::RecoveryAction> held;
    std::uint32_t heldReset = 0;
    // Every manager since Windows 2000 reports its actions back; one that
    // can't knows nothing of them. Any other failure leaves the check out.
    if (os::GetServiceFailureActions(service, held, heldReset)) {
      if (held.size() != settings.actions.size()) {
        ReportSettingNotKept(what, "it holds " + std::to_string(held.size()) + " of " +
                                       std::to_string(settings.actions.size()) + " actions after taking them");
      }
    } else if (os::LastError() == os::kErrorInvalidLevel) {
      ReportSettingNotKept(what, "it can't report them back: " + ErrorReason(os::kErrorInvalidLevel));
    }
    if (!ApplySetting(service, os::SetServiceFailureActionsOnNonCrashFailures(service, true),
                      "failure actions for a service that stops with an error")) {
      return false;
    }
  }
  if (gConfig.ServiceDelayedStart && !gConfig.ServiceManualStart) {
    if (!ApplySetting(service, os::SetServiceDelayedStart(service, true), "a delayed start (ServiceDelayedStart)")) {
      return false;
    }
  }
  return true;
}

// The manager expands %NAME% in the image path (and the event log in the
// message file), so "C:\Tools %OS% edition\svc.exe" would name another file.
// The short alias names the same file without them.
bool AvoidVariableNames(std::string& exePath) {
  const auto HasVariable = [](const std::string& path) {
    const std::size_t first = path.find('%');
    return first != std::string::npos && path.find('%', first + 1) != std::string::npos;
  };
  if (!HasVariable(exePath)) return true;
  std::string alias;
  if (os::ReadShortPathAlias(exePath, alias) && !HasVariable(alias)) {
    exePath = alias;
    return true;
  }
  const std::string shown = "'" + exePath + "'";
  ReportError(kPathWouldBeExpanded, shown.c_str());
  return false;
}

// A name the manager can't take would fail half-way: "\\" or "/" make the
// existence test fail, and a long name gets the service but not its event
// source.
bool CheckServiceName(const std::string& name) {
  const std::string problem = ServiceNameProblem(name, name.size());
  if (problem.empty()) return true;
  const std::string shown = "'" + name + "' " + problem;
  os::SetLastError(os::kErrorInvalidServiceName);
  ReportInternalError(rc::kInvalidServiceName, shown.c_str());
  return false;
}

// The install switch: 0 when installed or refused because the service
// exists, -1 after a reported failure.
int DispatchInstall(const std::string& name) {
  if (!CheckServiceName(name)) return -1;
  const os::Presence installed = ServicePresence(name);
  if (installed == os::Presence::Unknown) {
    ReportLastError();
    return -1;
  }
  if (installed == os::Presence::Present) {
    ReportError(gConfig.MsgServiceExists, name.c_str());
    return 0;
  }
  if (InstallService(name, gConfig.ServiceDescription) != 0) return -1;
  ReportInfo(gConfig.MsgServiceInstalled, name.c_str());
  return 0;
}

}  // namespace

bool DispatchServiceCommand(int argc, char** argv, const ExtractionResult& extraction, int& exitCode) {
  exitCode = 0;
  if (argc != 2) return false;
  const char* argument = argv[1];
  const bool install = gConfig.InstallSwitch == argument;
  const bool uninstall = !install && gConfig.UninstallSwitch == argument;
  const bool service = !install && !uninstall && gConfig.ServiceSwitch == argument;
  if (!install && !uninstall && !service) return false;

  const std::string& name = gConfig.ServiceName;
  if (service) {
    RunAsService(extraction);
    exitCode = ServiceRunHungUp() ? os::kHangUpExitCode : os::ServiceProcessExitCode(CurrentServiceStatus());
  } else if (os::ServicesUseUnitFiles()) {
    exitCode = install ? InstallSystemdUnit(name) : UninstallSystemdUnit(name);
    if (uninstall && exitCode == 0) ReportInfo(gConfig.MsgServiceUninstalled, name.c_str());
  } else if (install) {
    exitCode = DispatchInstall(name);
  } else if (uninstall) {
    if (UninstallService(name) == 0) {
      ReportInfo(gConfig.MsgServiceUninstalled, name.c_str());
    } else {
      exitCode = -1;
    }
  }
  return true;
}

os::Presence ServicePresence(const std::string& name) {
  os::Presence result = os::Presence::Unknown;
  os::ErrorCode error = os::kErrorSuccess;
  {
    os::ScHandleOwner manager(os::OpenServiceManager(os::kScManagerCreateService));
    if (!manager) return os::Presence::Unknown;
    os::ScHandleOwner service(os::OpenNamedService(manager.Get(), name, os::kServiceQueryConfig));
    if (service) {
      result = os::Presence::Present;
    } else {
      error = os::LastError();
      result = error == os::kErrorServiceDoesNotExist ? os::Presence::Absent : os::Presence::Unknown;
    }
  }
  // Closing the handles may have changed the last error; the caller reports it.
  if (result == os::Presence::Unknown) os::SetLastError(error);
  return result;
}

std::string BuildDependencyList(const std::string& text) {
  std::string list(text.size() + 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) list[i] = text[i] == ';' ? '\0' : text[i];
  return list;
}

int InstallService(const std::string& name, const std::string& description) {
  ServiceSettings settings;
  if (!CheckServiceSettings(name, settings)) return -1;
  os::ScHandleOwner manager(os::OpenServiceManager(os::kScManagerCreateService));
  if (!manager) return FailInstall();

  std::string exePath;
  if (!os::GetModulePath(exePath)) return FailInstall();
  if (!AvoidVariableNames(exePath)) return -1;
  if (exePath.size() >= kPathBytes) {
    // A cut path would register a command line that starts nothing.
    os::SetLastError(os::kErrorInsufficientBuffer);
    return FailInstall();
  }

  os::ServiceRegistration registration;
  registration.name = name;
  registration.displayName = name;
  registration.desiredAccess = os::kServiceAllAccess;
  registration.serviceType = gConfig.ServiceInteractive
                                 ? os::kServiceWin32OwnProcess | os::kServiceInteractiveProcess
                                 : os::kServiceWin32OwnProcess;
  registration.startType = gConfig.ServiceManualStart ? os::kServiceDemandStart : os::kServiceAutoStart;
  registration.errorControl = os::kServiceErrorNormal;
  registration.imagePath = "\"" + exePath + "\" " + gConfig.ServiceSwitch;
  if (!gConfig.ServiceDependencies.empty()) {
    registration.dependencies = BuildDependencyList(gConfig.ServiceDependencies);
  }
  if (!settings.account.empty()) registration.account = settings.account;
  {
    os::ScHandleOwner service(os::CreateNamedService(manager.Get(), registration));
    if (!service) return FailInstall();
    if (!ApplyServiceSettings(service.Get(), settings)) return FailInstall();
    // Through the manager, not the registry: a value written beside its
    // own in another form can make it skip the whole service when it next
    // reads its services (Wine's does, after a restart).
    if (!description.empty() && !os::SetServiceDescription(service.Get(), description)) return FailInstall();
  }
  manager.Reset();

  // Nothing is undone below: a service created above stays installed.
  const std::string eventKey = kEventLogKeyPrefix + name;
  if (CreateRegistryKey(os::RegistryRoot::LocalMachine, eventKey) != 0) return FailInstall();
  if (WriteRegistryExpandString(os::RegistryRoot::LocalMachine, eventKey, "EventMessageFile", exePath) != 0) {
    return FailInstall();
  }
  if (WriteRegistryDword(os::RegistryRoot::LocalMachine, eventKey, "TypesSupported", kTypesSupported) != 0) {
    return FailInstall();
  }
  return 0;
}

int UninstallService(const std::string& name) {
  os::ScHandleOwner manager(os::OpenServiceManager(os::kScManagerAllAccess));
  if (!manager) return FailInstall();
  os::ScHandleOwner service(os::OpenNamedService(manager.Get(), name, os::kDeleteAccess));
  if (!service) return FailInstall();
  if (!os::DeleteNamedService(service.Get())) return FailInstall();
  return 0;
}

int CreateRegistryKey(os::RegistryRoot root, const std::string& path) {
  os::RegistryKey key;
  return os::CreateRegistryKeyForWriting(root, path, key) == os::kErrorSuccess ? 0 : -1;
}

int WriteRegistryExpandString(os::RegistryRoot root, const std::string& path, const std::string& name,
                              const std::string& text) {
  os::RegistryKey key;
  if (os::OpenRegistryKeyForWriting(root, path, key) != os::kErrorSuccess) return -1;
  return os::SetRegistryExpandString(key.Get(), name, text) == os::kErrorSuccess ? 0 : 1;
}

int WriteRegistryDword(os::RegistryRoot root, const std::string& path, const std::string& name,
                       std::uint32_t value) {
  os::RegistryKey key;
  if (os::OpenRegistryKeyForWriting(root, path, key) != os::kErrorSuccess) return -1;
  return os::SetRegistryDword(key.Get(), name, value) == os::kErrorSuccess ? 0 : 1;
}

}  // namespace corvid
