#include "os/service_manager.h"

#include <windows.h>

#include <atomic>
#include <vector>

namespace os {

namespace {

std::atomic<ServiceMainEntry> gServiceMain{nullptr};
std::atomic<ServiceControlEntry> gControlHandler{nullptr};

void WINAPI ServiceMainTrampoline(DWORD argc, LPSTR* argv) {
  const ServiceMainEntry entry = gServiceMain.load();
  if (entry != nullptr) entry(static_cast<int>(argc), argv);
}

void WINAPI ControlTrampoline(DWORD control) {
  const ServiceControlEntry entry = gControlHandler.load();
  if (entry != nullptr) entry(control);
}

}  // namespace

bool ServicesSupported() { return true; }

ScHandle OpenServiceManager(std::uint32_t access) {
  return ::OpenSCManagerA(nullptr, nullptr, access);
}

ScHandle OpenNamedService(ScHandle manager, const std::string& name, std::uint32_t access) {
  return ::OpenServiceA(static_cast<SC_HANDLE>(manager), name.c_str(), access);
}

void CloseScHandle(ScHandle handle) {
  if (handle != nullptr) ::CloseServiceHandle(static_cast<SC_HANDLE>(handle));
}

ScHandle CreateNamedService(ScHandle manager, const ServiceRegistration& r) {
  return ::CreateServiceA(static_cast<SC_HANDLE>(manager), r.name.c_str(), r.displayName.c_str(),
                          r.desiredAccess, r.serviceType, r.startType, r.errorControl,
                          r.imagePath.c_str(), nullptr, nullptr,
                          r.dependencies ? r.dependencies->c_str() : nullptr,
                          r.account ? r.account->c_str() : nullptr, nullptr);
}

bool DeleteNamedService(ScHandle service) {
  return ::DeleteService(static_cast<SC_HANDLE>(service)) != FALSE;
}

bool RunServiceDispatcher(const std::string& name, ServiceMainEntry serviceMain) {
  gServiceMain = serviceMain;
  std::vector<char> serviceName(name.begin(), name.end());
  serviceName.push_back('\0');
  SERVICE_TABLE_ENTRYA table[2] = {{serviceName.data(), ServiceMainTrampoline}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherA(table) != FALSE;
}

ServiceStatusHandle RegisterControlHandler(const std::string& name, ServiceControlEntry handler) {
  gControlHandler = handler;
  return reinterpret_cast<ServiceStatusHandle>(
      ::RegisterServiceCtrlHandlerA(name.c_str(), ControlTrampoline));
}

bool ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  SERVICE_STATUS record;
  record.dwServiceType = status.serviceType;
  record.dwCurrentState = status.currentState;
  record.dwControlsAccepted = status.controlsAccepted;
  record.dwWin32ExitCode = status.win32ExitCode;
  record.dwServiceSpecificExitCode = status.serviceSpecificExitCode;
  record.dwCheckPoint = status.checkPoint;
  record.dwWaitHint = status.waitHint;
  return ::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &record) != FALSE;
}

}  // namespace os

namespace os {

// The service control manager learns everything from the status records.
void ReportServiceReady(ServiceStatusHandle) {}
int ServiceProcessExitCode(const ServiceStatus&) { return 0; }
const char* ServiceSignalOption() { return nullptr; }

bool ServicesUseUnitFiles() { return false; }
std::string DefaultUnitFolder(bool& perUser) {
  perUser = false;
  return std::string();
}
bool ServiceManagerReachable(bool) { return false; }
int RunServiceControl(bool, const std::vector<std::string>&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}

}  // namespace os

namespace os {

int UnitFileExists(const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}
bool WriteUnitFile(const std::string&, const std::string&, const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}
bool RemoveUnitFile(const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}

}  // namespace os
