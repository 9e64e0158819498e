// Settings of an installed service beyond its registration: its
// description, what the service manager does when the service fails, a
// delayed automatic start,
// and whether a user of the system exists (the account of a systemd unit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/service_manager.h"

namespace os {

// The manager's action types (SC_ACTION_TYPE).
constexpr std::uint32_t kRecoveryNone = 0;
constexpr std::uint32_t kRecoveryRestart = 1;
constexpr std::uint32_t kRecoveryReboot = 2;
constexpr std::uint32_t kRecoveryRun = 3;

struct RecoveryAction {
  std::uint32_t type = kRecoveryNone;
  std::uint32_t delayMs = 0;
};

// Each is false with the last error set; kErrorInvalidLevel when the
// manager doesn't hold that setting at all (older managers, Wine).
// The failure actions with their reset period. The service handle needs
// SERVICE_CHANGE_CONFIG, and SERVICE_START for a restart action.
bool SetServiceFailureActions(ScHandle service, const std::vector<RecoveryAction>& actions,
                              std::uint32_t resetSeconds);
// The failure actions the manager holds now, to tell whether it kept what
// it was given (Wine's takes them and keeps nothing).
bool GetServiceFailureActions(ScHandle service, std::vector<RecoveryAction>& actions,
                              std::uint32_t& resetSeconds);
// Failure actions on non-crash failures: a stopped state with a non-zero
// exit code counts as a failure too, not only a process that ends without
// one.
bool SetServiceFailureActionsOnNonCrashFailures(ScHandle service, bool on);
// An automatic service starts after the others of the boot.
bool SetServiceDelayedStart(ScHandle service, bool delayed);
// The description (UTF-8) in the form the manager itself stores and reads
// back at its next start.
bool SetServiceDescription(ScHandle service, const std::string& description);

// 1 a user of that name exists, 0 it doesn't, -1 can't be told (the last
// error says why).
int SystemUserExists(const std::string& name);

}  // namespace os
