// Settings of an installed service beyond its registration: what the
// service manager does when the service fails, a delayed automatic start,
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

// The failure actions with their reset period, and failure actions on
// non-crash failures turned on (a stopped state with a non-zero exit code
// counts). The service handle needs SERVICE_CHANGE_CONFIG, and
// SERVICE_START for a restart action. False with the last error set.
bool SetServiceRecovery(ScHandle service, const std::vector<RecoveryAction>& actions,
                        std::uint32_t resetSeconds);
// An automatic service starts after the others of the boot. False with the
// last error set.
bool SetServiceDelayedStart(ScHandle service, bool delayed);

// 1 a user of that name exists, 0 it doesn't, -1 can't be told (the last
// error says why).
int SystemUserExists(const std::string& name);

}  // namespace os
