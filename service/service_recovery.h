// The recovery, account and delayed-start settings of an installed service,
// checked and turned into what each service manager takes: failure actions
// and an account name for the Windows service manager, Restart=, start
// limits and User= for a systemd unit. Nothing here touches a manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/service_config.h"

namespace corvid {

// The Windows service manager takes more, but three cover "first, second,
// every later failure", which is what its own dialog offers.
constexpr std::size_t kMaxFailureActions = 3;

// ServiceFailureActions: up to three of restart/MS, reboot/MS and none/0,
// separated by ';' (white space around each is ignored, verbs in any case).
// An empty text is no recovery. Returns the problem, naming the bad value,
// or an empty text with the actions filled.
std::string ParseFailureActions(const std::string& text, std::vector<os::RecoveryAction>& actions);

// ServiceFailureResetSeconds must not be negative; empty when it is fine.
std::string CheckFailureResetSeconds(std::int32_t seconds);

// ServiceAccount for the Windows service manager: empty (or LocalSystem) is
// the local system account as before and gives an empty name; LocalService,
// NetworkService (also spelt with "NT AUTHORITY\") and the virtual account
// "NT SERVICE\<the service's own name>" give the name the manager takes.
// Every other account would need a password stored in the executable and is
// refused, as is a non-system account for an interactive service. Returns
// the problem or an empty text.
std::string WindowsServiceAccount(const std::string& text, const std::string& serviceName, bool interactive,
                                  std::string& account);

// ServiceAccount as the User= of a systemd unit: a user name (letters,
// digits, '_', '.', '-', not beginning with '-'), checked with the system's
// user database. The Windows account names are refused with a message that
// says so. Returns the problem or an empty text.
std::string LinuxServiceUser(const std::string& text, std::string& user);

// The [Unit] and [Service] lines of a systemd unit for the failure actions
// and reset period, each ending in a line break (none without a leading
// restart action). Only the restart actions at the start of the list are
// followed: the first one's delay is RestartSec=, and a later none ends the
// restarts through the start limit.
struct UnitRecovery {
  std::string unitLines;
  std::string serviceLines;
};
UnitRecovery BuildUnitRecovery(const std::vector<os::RecoveryAction>& actions, std::int32_t resetSeconds);

// Why the Linux build can't follow the actions (a reboot); empty when it can.
std::string LinuxRecoveryProblem(const std::vector<os::RecoveryAction>& actions);

}  // namespace corvid
