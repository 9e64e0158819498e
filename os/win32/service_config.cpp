#include "os/service_config.h"

#include <windows.h>

#include <vector>

#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// A reboot action is taken only from a caller whose shutdown privilege is
// enabled; an administrator holds it, disabled. Nothing is reported here:
// without it the manager refuses the actions with its own reason.
void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  KernelHandle owner(token);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return;
  ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

}  // namespace

bool SetServiceFailureActions(ScHandle service, const std::vector<RecoveryAction>& actions,
                              std::uint32_t resetSeconds) {
  std::vector<SC_ACTION> list;
  bool reboot = false;
  for (const RecoveryAction& action : actions) {
    reboot = reboot || action.type == kRecoveryReboot;
    SC_ACTION item;
    item.Type = static_cast<SC_ACTION_TYPE>(action.type);
    item.Delay = action.delayMs;
    list.push_back(item);
  }
  SERVICE_FAILURE_ACTIONSW failure = {};
  failure.dwResetPeriod = resetSeconds;
  // Null leaves the reboot message and the command unset; an empty text
  // would be stored as a value of its own.
  failure.lpRebootMsg = nullptr;
  failure.lpCommand = nullptr;
  failure.cActions = static_cast<DWORD>(list.size());
  failure.lpsaActions = list.empty() ? nullptr : list.data();
  if (reboot) EnableShutdownPrivilege();
  return ::ChangeServiceConfig2W(static_cast<SC_HANDLE>(service), SERVICE_CONFIG_FAILURE_ACTIONS, &failure) != FALSE;
}

bool GetServiceFailureActions(ScHandle service, std::vector<RecoveryAction>& actions, std::uint32_t& resetSeconds) {
  actions.clear();
  resetSeconds = 0;
  const SC_HANDLE handle = static_cast<SC_HANDLE>(service);
  DWORD needed = 0;
  if (!::QueryServiceConfig2W(handle, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed) &&
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  // Whole records, so that the one at the start is aligned for its pointers.
  std::vector<SERVICE_FAILURE_ACTIONSW> buffer(needed / sizeof(SERVICE_FAILURE_ACTIONSW) + 1);
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(SERVICE_FAILURE_ACTIONSW));
  if (!::QueryServiceConfig2W(handle, SERVICE_CONFIG_FAILURE_ACTIONS, reinterpret_cast<BYTE*>(buffer.data()), size,
                              &needed)) {
    return false;
  }
  const SERVICE_FAILURE_ACTIONSW& held = buffer[0];
  resetSeconds = held.dwResetPeriod;
  for (DWORD i = 0; held.lpsaActions != nullptr && i < held.cActions; ++i) {
    actions.push_back({static_cast<std::uint32_t>(held.lpsaActions[i].Type), held.lpsaActions[i].Delay});
  }
  return true;
}

bool SetServiceFailureActionsOnNonCrashFailures(ScHandle service, bool on) {
  SERVICE_FAILURE_ACTIONS_FLAG flag = {};
  flag.fFailureActionsOnNonCrashFailures = on ? TRUE : FALSE;
  return ::ChangeServiceConfig2W(static_cast<SC_HANDLE>(service), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) !=
         FALSE;
}

bool SetServiceDelayedStart(ScHandle service, bool delayed) {
  SERVICE_DELAYED_AUTO_START_INFO info = {};
  info.fDelayedAutostart = delayed ? TRUE : FALSE;
  return ::ChangeServiceConfig2W(static_cast<SC_HANDLE>(service), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info) !=
         FALSE;
}

bool SetServiceDescription(ScHandle service, const std::string& description) {
  std::wstring wide = Widen(description);
  SERVICE_DESCRIPTIONW info = {};
  info.lpDescription = &wide[0];
  return ::ChangeServiceConfig2W(static_cast<SC_HANDLE>(service), SERVICE_CONFIG_DESCRIPTION, &info) != FALSE;
}

int SystemUserExists(const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}

}  // namespace os
