// Fake service control manager: installed services, handles, the dispatcher
// and the status reports of a running service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/service_config.h"
#include "os/service_manager.h"

namespace fake {

struct StatusReport {
  os::ServiceStatus status;
  std::size_t eventsBefore;  // event-log entries written before this report
};

struct ServiceManagerState {
  // Non-zero: the call fails with this error.
  os::ErrorCode openManagerError = 0;
  os::ErrorCode openServiceError = 0;
  os::ErrorCode createError = 0;
  os::ErrorCode deleteError = 0;

  std::map<std::string, os::ServiceRegistration> services;
  std::vector<std::uint32_t> managerAccess;
  std::vector<std::uint32_t> serviceAccess;
  std::set<os::ScHandle> openHandles;
  std::map<os::ScHandle, std::string> serviceOfHandle;
  int handlesOpened = 0;

  // The settings made after the registration, by service name, in order.
  struct Recovery {
    std::vector<os::RecoveryAction> actions;
    std::uint32_t resetSeconds = 0;
  };
  std::map<std::string, Recovery> recovery;
  std::map<std::string, bool> nonCrashFailures;
  std::map<std::string, bool> delayedStart;
  std::map<std::string, std::string> descriptions;
  // False: the actions are taken but not kept (as Wine's manager does).
  bool keepsFailureActions = true;
  // "actions NAME", "query NAME", "flag NAME", "delayed NAME", "description NAME"
  std::vector<std::string> configCalls;
  // Setting ("actions", "flag", "delayed", "description") -> the error its call fails with.
  std::map<std::string, os::ErrorCode> configErrors;
  std::set<std::string> users = {"root"};  // the system's user database
  os::ErrorCode userLookupError = 0;

  os::ErrorCode dispatcherError = 0;
  std::vector<std::string> dispatcherNames;
  std::function<void()> onDispatch;  // runs before the service main
  std::string handlerName;
  os::ServiceControlEntry handler = nullptr;
  os::ServiceStatusHandle statusHandle = reinterpret_cast<os::ServiceStatusHandle>(0x5eed);
  std::vector<StatusReport> statuses;
  std::function<void(const os::ServiceStatus&)> onStatus;  // after each report
  // Readiness reports, as the number of status reports made before each.
  std::vector<std::size_t> readyAfterStatuses;
  // Local TCP ports that take connections (os::LocalPortAccepts), the ports
  // asked about in order, and what happens at each question.
  std::set<std::uint16_t> acceptingPorts;
  std::vector<std::uint16_t> portChecks;
  std::function<void()> onPortCheck;
  int aliveReports = 0;

  // The systemd form: unit files, the default folder, systemctl.
  bool unitFiles = false;
  std::string defaultUnitFolder = "/units";
  bool perUser = true;
  bool reachable = false;
  std::vector<std::vector<std::string>> controlCommands;  // "--user" first when per user
  int controlResult = 0;
  std::map<std::string, std::string> units;  // path -> text
  os::ErrorCode unitWriteError = 0;
};

ServiceManagerState& ServiceManager();

}  // namespace fake
