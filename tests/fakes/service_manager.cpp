#include "os/service_manager.h"

#include <cstdint>

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_service_manager.h"

namespace fake {
namespace {
ServiceManagerState gServiceManager;
ResetHook gReset([] { gServiceManager = ServiceManagerState(); });

os::ScHandle NewHandle() {
  auto& s = gServiceManager;
  auto handle = reinterpret_cast<os::ScHandle>(static_cast<std::uintptr_t>(++s.handlesOpened) * 16);
  s.openHandles.insert(handle);
  return handle;
}

template <typename T>
T Fail(os::ErrorCode error, T result) {
  Get().lastError = error;
  return result;
}
}  // namespace

ServiceManagerState& ServiceManager() { return gServiceManager; }
}  // namespace fake

namespace os {


ScHandle OpenServiceManager(std::uint32_t access) {
  auto& s = fake::ServiceManager();
  s.managerAccess.push_back(access);
  if (s.openManagerError != 0) return fake::Fail<ScHandle>(s.openManagerError, nullptr);
  return fake::NewHandle();
}

ScHandle OpenNamedService(ScHandle manager, const std::string& name, std::uint32_t access) {
  auto& s = fake::ServiceManager();
  s.serviceAccess.push_back(access);
  if (s.openHandles.count(manager) == 0) return fake::Fail<ScHandle>(kErrorInvalidHandle, nullptr);
  if (s.openServiceError != 0) return fake::Fail<ScHandle>(s.openServiceError, nullptr);
  if (s.services.count(name) == 0) return fake::Fail<ScHandle>(kErrorServiceDoesNotExist, nullptr);
  ScHandle handle = fake::NewHandle();
  s.serviceOfHandle[handle] = name;
  return handle;
}

void CloseScHandle(ScHandle handle) { fake::ServiceManager().openHandles.erase(handle); }

ScHandle CreateNamedService(ScHandle manager, const ServiceRegistration& registration) {
  auto& s = fake::ServiceManager();
  if (s.openHandles.count(manager) == 0) return fake::Fail<ScHandle>(kErrorInvalidHandle, nullptr);
  if (s.createError != 0) return fake::Fail<ScHandle>(s.createError, nullptr);
  if (s.services.count(registration.name) != 0) return fake::Fail<ScHandle>(1073, nullptr);
  s.services[registration.name] = registration;
  ScHandle handle = fake::NewHandle();
  s.serviceOfHandle[handle] = registration.name;
  return handle;
}

bool DeleteNamedService(ScHandle service) {
  auto& s = fake::ServiceManager();
  if (s.deleteError != 0) return fake::Fail(s.deleteError, false);
  if (s.openHandles.count(service) == 0) return fake::Fail(kErrorInvalidHandle, false);
  s.services.erase(s.serviceOfHandle[service]);
  // The description lives in the service's key, which goes with it.
  s.descriptions.erase(s.serviceOfHandle[service]);
  return true;
}

bool RunServiceDispatcher(const std::string& name, ServiceMainEntry serviceMain) {
  auto& s = fake::ServiceManager();
  s.dispatcherNames.push_back(name);
  if (s.dispatcherError != 0) return fake::Fail(s.dispatcherError, false);
  if (s.onDispatch) s.onDispatch();
  serviceMain(0, nullptr);
  return true;
}

ServiceStatusHandle RegisterControlHandler(const std::string& name, ServiceControlEntry handler) {
  auto& s = fake::ServiceManager();
  s.handlerName = name;
  s.handler = handler;
  return s.statusHandle;
}

bool ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  auto& s = fake::ServiceManager();
  if (handle != s.statusHandle) return fake::Fail(kErrorInvalidHandle, false);
  s.statuses.push_back({status, fake::Get().events.size()});
  if (s.onStatus) s.onStatus(status);
  return true;
}

}  // namespace os

namespace os {

void ReportServiceReady(ServiceStatusHandle handle, const ServiceStatus* running) {
  auto& s = fake::ServiceManager();
  if (running != nullptr) ReportServiceStatus(handle, *running);
  s.readyAfterStatuses.push_back(s.statuses.size());
}

void ReportServiceAlive() { ++fake::ServiceManager().aliveReports; }

int ServiceProcessExitCode(const ServiceStatus& finalStatus) {
  if (!fake::ServiceManager().unitFiles) return 0;
  return finalStatus.currentState == kServiceStopped && finalStatus.win32ExitCode == 0 ? 0 : 1;
}

const char* ServiceSignalOption() { return fake::ServiceManager().unitFiles ? "-Xrs" : nullptr; }

bool ServicesUseUnitFiles() { return fake::ServiceManager().unitFiles; }

std::string DefaultUnitFolder(bool& perUser) {
  perUser = fake::ServiceManager().perUser;
  return fake::ServiceManager().defaultUnitFolder;
}

bool ServiceManagerReachable(bool) { return fake::ServiceManager().reachable; }

int RunServiceControl(bool perUser, const std::vector<std::string>& arguments) {
  auto& s = fake::ServiceManager();
  std::vector<std::string> command;
  if (perUser) command.push_back("--user");
  command.insert(command.end(), arguments.begin(), arguments.end());
  s.controlCommands.push_back(command);
  return s.controlResult;
}

}  // namespace os

namespace os {

Presence UnitFilePresence(const std::string& path) {
  return fake::ServiceManager().units.count(path) != 0 ? Presence::Present : Presence::Absent;
}

bool WriteUnitFile(const std::string& folder, const std::string& file, const std::string& text) {
  auto& s = fake::ServiceManager();
  if (s.unitWriteError != 0) return fake::Fail(s.unitWriteError, false);
  s.units[folder + "/" + file] = text;
  return true;
}

bool RemoveUnitFile(const std::string& path) {
  auto& s = fake::ServiceManager();
  if (s.units.erase(path) == 0) return fake::Fail(kErrorFileNotFound, false);
  return true;
}

}  // namespace os
