// Windows service commands, installation and removal, the service runtime
// under the service control manager, and the service's Java side (hooks,
// output capture, Java failure reports with the capture). May use every
// layer below it: app/, jvm/, archives/, base/, formats/ and os/.
#pragma once

#include <cstdint>
#include <string>

#include "os/registry.h"
#include "os/service_manager.h"

namespace corvid {

// True when the command line was exactly one of the three service switches
// and has been dealt with; exitCode is then -1 when an installation or
// removal failed (reported already), else 0.
bool DispatchServiceCommand(int argc, char** argv, int& exitCode);

// Printed for a service switch where the platform has no services.
constexpr const char* kServicesNeedWindows =
    "Windows services need the Windows build of Corvid; this build can't install or run one.";

// 1 installed, 0 not installed, -1 can't be told (the last error says why).
// Reports nothing.
int IsServiceInstalled(const std::string& name);
// 0 on success, -1 after the failure has been reported.
int InstallService(const std::string& name, const std::string& description);
int UninstallService(const std::string& name);

// The names of text, each ending in NUL, and one more NUL: ';' becomes NUL.
std::string BuildDependencyList(const std::string& text);

// 0 when the key exists afterwards, -1 otherwise.
int CreateRegistryKey(os::RegistryRoot root, const std::string& path);
// 0 written, -1 the key can't be opened for writing, 1 the value can't be set.
int WriteRegistryExpandString(os::RegistryRoot root, const std::string& path,
                              const std::string& name, const std::string& text);
int WriteRegistryDword(os::RegistryRoot root, const std::string& path, const std::string& name,
                       std::uint32_t value);

// The service runtime.
constexpr std::uint32_t kStopTimeoutMs = 30000;
constexpr std::uint32_t kStopWaitHintMs = 40000;
constexpr std::uint32_t kServiceFailureCode = 1013;

// Connects to the service control manager and returns when the service has
// stopped.
void RunAsService();
void ServiceMain(int argc, char** argv);
void ServiceControlHandler(std::uint32_t control);
void ServiceWorkerThread(void* ignored);
void ServiceStopThread(void* ignored);
void StopTimeoutThread(void* ignored);

// The status record as last set; reported whole on every change.
os::ServiceStatus CurrentServiceStatus();

// The Java side of a service run. Tests replace it with fakes.
struct ServiceApplication {
  bool (*createVm)();
  bool (*runMainClass)(int count, const char* const* arguments, bool stopCall);
  void (*unloadVm)();
  bool (*exitApplication)();
};
extern ServiceApplication gServiceApplication;

// A process runs the service once; tests start each run afresh with this.
void ResetServiceRun();

}  // namespace corvid
