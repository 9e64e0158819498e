// The service control manager: registering and removing services, and the
// connection of a running service (dispatcher, control handler, status).
// On POSIX the manager is systemd: services are unit files, the running
// service talks to it through the notify socket and stops on SIGTERM, and the
// registration calls of the Windows manager fail with error 120.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/owned_handle.h"

namespace os {

using ScHandle = void*;
using ServiceStatusHandle = void*;

constexpr std::uint32_t kScManagerCreateService = 0x0002;
constexpr std::uint32_t kScManagerAllAccess = 0xF003F;
constexpr std::uint32_t kServiceQueryConfig = 0x0001;
constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
constexpr std::uint32_t kDeleteAccess = 0x10000;

constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
constexpr std::uint32_t kServiceInteractiveProcess = 0x100;
constexpr std::uint32_t kServiceAutoStart = 2;
constexpr std::uint32_t kServiceDemandStart = 3;
constexpr std::uint32_t kServiceErrorNormal = 1;

constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceStopPending = 3;
constexpr std::uint32_t kServiceRunning = 4;
constexpr std::uint32_t kServiceAcceptStop = 1;
constexpr std::uint32_t kServiceAcceptShutdown = 4;
constexpr std::uint32_t kServiceControlStop = 1;
constexpr std::uint32_t kServiceControlInterrogate = 4;
constexpr std::uint32_t kServiceControlShutdown = 5;
// POSIX only: the session hung up (SIGHUP). No Windows control has this
// number; the run ends as java ends on SIGHUP.
constexpr std::uint32_t kServiceControlHangUp = 0x00010001;
// The exit code java gives a run ended by SIGHUP (128 + the signal).
constexpr int kHangUpExitCode = 129;

// The local machine's active database; null with the last error set.
ScHandle OpenServiceManager(std::uint32_t access);
ScHandle OpenNamedService(ScHandle manager, const std::string& name, std::uint32_t access);
void CloseScHandle(ScHandle handle);
using ScHandleOwner = Owned<ScHandle, CloseScHandle>;

struct ServiceRegistration {
  std::string name;
  std::string displayName;
  std::uint32_t desiredAccess = 0;
  std::uint32_t serviceType = 0;
  std::uint32_t startType = 0;
  std::uint32_t errorControl = 0;
  std::string imagePath;
  // Names each ending in NUL and one more NUL; none when absent.
  std::optional<std::string> dependencies;
  // The account that runs it; none for the local system. Never a password:
  // only accounts that need none are registered.
  std::optional<std::string> account;
  // No load order group or tag.
};
ScHandle CreateNamedService(ScHandle manager, const ServiceRegistration& registration);
// False with the last error set.
bool DeleteNamedService(ScHandle service);

struct ServiceStatus {
  std::uint32_t serviceType = 0;
  std::uint32_t currentState = 0;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
};

using ServiceMainEntry = void (*)(int argc, char** argv);
using ServiceControlEntry = void (*)(std::uint32_t control);

// Connects to the service control manager with a table of one service and
// returns when it has stopped; false with the last error set when the
// connection fails (as at a console prompt).
bool RunServiceDispatcher(const std::string& name, ServiceMainEntry serviceMain);
ServiceStatusHandle RegisterControlHandler(const std::string& name, ServiceControlEntry handler);
bool ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

constexpr std::uint32_t kServiceStartPending = 2;

// The application is ready (its main method is being called, or the
// readiness rule is met): a manager that waits for readiness (systemd's
// Type=notify) learns it now. running is the status record in the running
// state when that state begins only now (after a start pending report), for
// the Windows manager; null when it was reported at the start.
void ReportServiceReady(ServiceStatusHandle handle, const ServiceStatus* running);

// The application still makes progress: a manager that watches for that
// (systemd's WatchdogSec=) learns it now. Nothing on Windows, and nothing
// outside a service run.
void ReportServiceAlive();

// The exit code of a service process whose run ended with this status: 0 on
// Windows, where the status itself tells the manager; on POSIX the code is
// all systemd learns, so a failed run ends with 1.
int ServiceProcessExitCode(const ServiceStatus& finalStatus);

// A VM option the service run adds (null when none): on POSIX "-Xrs", so
// that the VM neither handles nor unblocks SIGTERM and SIGINT, which reach
// the service's own stop path instead.
const char* ServiceSignalOption();

// True where services are unit files written by the launcher (systemd).
bool ServicesUseUnitFiles();

// Where unit files go without an override: the system manager's folder for
// root, else the user's own manager; perUser tells which.
std::string DefaultUnitFolder(bool& perUser);
// True when a running systemd of that kind can be asked (the system manager
// is booted, or the user's manager has its socket).
bool ServiceManagerReachable(bool perUser);
// Runs systemctl (with --user when perUser) with the arguments and waits for
// it: its exit status, or -1 with the last error set when it can't be run.
// Its output goes where the launcher's does.
int RunServiceControl(bool perUser, const std::vector<std::string>& arguments);

// Unit files, their paths taken byte for byte: unit names hold '\' escapes,
// which are no path separators here.
Presence UnitFilePresence(const std::string& path);
// Creates the folder and its parents as needed, then puts the file there in
// one step (readers see the old file or the whole new one). False with the
// last error set.
bool WriteUnitFile(const std::string& folder, const std::string& file, const std::string& text);
// False with the last error set; 2 when nothing was there.
bool RemoveUnitFile(const std::string& path);

}  // namespace os
