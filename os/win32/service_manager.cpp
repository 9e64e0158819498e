#include "os/service_manager.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "os/win32/wide_text.h"

namespace os {

namespace {

std::atomic<ServiceMainEntry> gServiceMain{nullptr};
std::atomic<ServiceControlEntry> gControlHandler{nullptr};

// The manager passes the start parameters as UTF-16; the service side
// takes them as UTF-8 texts, alive while it runs.
void WINAPI ServiceMainTrampoline(DWORD argc, LPWSTR* argv) {
  const ServiceMainEntry entry = gServiceMain.load();
  if (entry == nullptr) return;
  std::vector<std::string> texts;
  for (DWORD i = 0; i < argc && argv != nullptr; ++i) texts.push_back(argv[i] != nullptr ? Narrow(argv[i]) : "");
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  entry(static_cast<int>(texts.size()), pointers.data());
}

void WINAPI ControlTrampoline(DWORD control) {
  const ServiceControlEntry entry = gControlHandler.load();
  if (entry != nullptr) entry(control);
}

}  // namespace


ScHandle OpenServiceManager(std::uint32_t access) {
  return ::OpenSCManagerW(nullptr, nullptr, access);
}

ScHandle OpenNamedService(ScHandle manager, const std::string& name, std::uint32_t access) {
  return ::OpenServiceW(static_cast<SC_HANDLE>(manager), Widen(name).c_str(), access);
}

void CloseScHandle(ScHandle handle) {
  if (handle != nullptr) ::CloseServiceHandle(static_cast<SC_HANDLE>(handle));
}

ScHandle CreateNamedService(ScHandle manager, const ServiceRegistration& r) {
  // The dependency list holds NULs of its own: it is widened whole.
  std::wstring dependencies;
  if (r.dependencies) dependencies = Widen(*r.dependencies) + L'\0';
  const std::wstring account = r.account ? Widen(*r.account) : std::wstring();
  return ::CreateServiceW(static_cast<SC_HANDLE>(manager), Widen(r.name).c_str(), Widen(r.displayName).c_str(),
                          r.desiredAccess, r.serviceType, r.startType, r.errorControl,
                          Widen(r.imagePath).c_str(), nullptr, nullptr,
                          r.dependencies ? dependencies.c_str() : nullptr,
                          r.account ? account.c_str() : nullptr, nullptr);
}

bool DeleteNamedService(ScHandle service) {
  return ::DeleteService(static_cast<SC_HANDLE>(service)) != FALSE;
}

bool RunServiceDispatcher(const std::string& name, ServiceMainEntry serviceMain) {
  gServiceMain = serviceMain;
  std::wstring serviceName = Widen(name);
  SERVICE_TABLE_ENTRYW table[2] = {{&serviceName[0], ServiceMainTrampoline}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) != FALSE;
}

ServiceStatusHandle RegisterControlHandler(const std::string& name, ServiceControlEntry handler) {
  gControlHandler = handler;
  return reinterpret_cast<ServiceStatusHandle>(
      ::RegisterServiceCtrlHandlerW(Widen(name).c_str(), ControlTrampoline));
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
void ReportServiceReady(ServiceStatusHandle handle, const ServiceStatus* running) {
  if (running != nullptr) ReportServiceStatus(handle, *running);
}

void ReportServiceAlive() {}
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

Presence UnitFilePresence(const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return Presence::Unknown;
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
