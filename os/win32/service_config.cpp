#include "os/service_config.h"

#include <windows.h>

#include <vector>

namespace os {

bool SetServiceRecovery(ScHandle service, const std::vector<RecoveryAction>& actions, std::uint32_t resetSeconds) {
  std::vector<SC_ACTION> list;
  for (const RecoveryAction& action : actions) {
    SC_ACTION item;
    item.Type = static_cast<SC_ACTION_TYPE>(action.type);
    item.Delay = action.delayMs;
    list.push_back(item);
  }
  SERVICE_FAILURE_ACTIONSW failure = {};
  failure.dwResetPeriod = resetSeconds;
  // Null keeps what is there: none is wanted, and an empty text would be
  // stored as a value of its own.
  failure.lpRebootMsg = nullptr;
  failure.lpCommand = nullptr;
  failure.cActions = static_cast<DWORD>(list.size());
  failure.lpsaActions = list.empty() ? nullptr : list.data();
  const SC_HANDLE handle = static_cast<SC_HANDLE>(service);
  if (!::ChangeServiceConfig2W(handle, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) return false;
  SERVICE_FAILURE_ACTIONS_FLAG flag = {};
  flag.fFailureActionsOnNonCrashFailures = TRUE;
  return ::ChangeServiceConfig2W(handle, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) != FALSE;
}

bool SetServiceDelayedStart(ScHandle service, bool delayed) {
  SERVICE_DELAYED_AUTO_START_INFO info = {};
  info.fDelayedAutostart = delayed ? TRUE : FALSE;
  return ::ChangeServiceConfig2W(static_cast<SC_HANDLE>(service), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info) !=
         FALSE;
}

int SystemUserExists(const std::string&) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}

}  // namespace os
