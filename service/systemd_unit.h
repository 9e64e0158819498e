// Installation and removal of the service where the manager is systemd: the
// unit file written from the service settings, and the systemctl calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/service_config.h"

namespace corvid {

// The unit's name for a service name: systemd's escaping of a name ('/' as
// '-', every byte other than letters, digits, ':', '_' and a non-leading '.'
// as \xNN), except that a non-leading '-' stays, so that "my-app" is the
// unit my-app.service (and "a/b" shares a-b.service with "a-b": the second
// install finds the unit there). A name too long for a unit keeps a readable
// start and a hash of the whole name. Always ends in ".service".
std::string SystemdUnitName(const std::string& serviceName);

// One word of ExecStart=, double-quoted so that systemd reads back the same
// bytes: C escapes for '\', '"' and every byte outside printable ASCII,
// "%%" for the specifier sign and, in an argument, "$$" for the variable
// sign (systemd expands no variables in the program's own path).
std::string QuoteUnitArgument(const std::string& text, bool program = false);

// systemd refuses to start a program whose path holds quotes, '\' or
// control bytes, however they are escaped.
bool UnitProgramPathAccepted(const std::string& path);

struct UnitSettings {
  std::string description;
  std::string executable;  // absolute path
  std::string serviceSwitch;
  std::string dependencies;  // ';'-separated names
  bool manualStart = false;
  bool perUser = false;
  std::vector<os::RecoveryAction> failureActions;
  std::int32_t failureResetSeconds = 0;
  std::string user;  // empty: the manager's own user
  std::int32_t watchdogSeconds = 0;  // 0: no WatchdogSec=
};
std::string BuildSystemdUnit(const UnitSettings& settings);

// 0 when installed, or refused because the unit exists (reported); -1 after
// a reported failure.
int InstallSystemdUnit(const std::string& serviceName);
// 0 when removed (reported); -1 after a reported failure.
int UninstallSystemdUnit(const std::string& serviceName);

constexpr const char* kUnitFolderVariable = "CORVID_SYSTEMD_DIR";
constexpr const char* kUnitNameShown = "The service's unit: ";
constexpr const char* kUnitNotInstalled = "The service is not installed; there is no unit file %s";
constexpr const char* kUnitStartByHand = "No running systemd was reached; to take the unit in, run: ";
constexpr const char* kServiceControlFailed = "This systemctl call failed: %s";
constexpr const char* kUnitProgramRefused =
    "systemd can't start a program whose path holds quotes, '\\' or control characters: %s";
constexpr const char* kUnitUserMissing = "ServiceAccount: there is no user '%s' on this system";
constexpr const char* kUnitUserLookupFailed = "ServiceAccount: the user can't be looked up: %s";
constexpr const char* kUnitUserPerUser =
    "ServiceAccount: a user's own systemd can't run a service as another user ('%s'); install as root";
constexpr const char* kUnitFileFailed = "The unit file can't be written or removed: %s";

}  // namespace corvid
