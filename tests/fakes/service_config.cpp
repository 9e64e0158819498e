#include "os/service_config.h"

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_service_manager.h"

namespace os {

namespace {
// The name of an open service handle, or empty with the last error set;
// each call is recorded as "SETTING NAME".
std::string ServiceOf(ScHandle service, const std::string& setting) {
  auto& s = fake::ServiceManager();
  if (s.openHandles.count(service) == 0 || s.serviceOfHandle.count(service) == 0) {
    fake::Get().lastError = kErrorInvalidHandle;
    return std::string();
  }
  const std::string name = s.serviceOfHandle[service];
  s.configCalls.push_back(setting + " " + name);
  const auto error = s.configErrors.find(setting);
  if (error != s.configErrors.end()) {
    fake::Get().lastError = error->second;
    return std::string();
  }
  return name;
}
}  // namespace

bool SetServiceFailureActions(ScHandle service, const std::vector<RecoveryAction>& actions,
                              std::uint32_t resetSeconds) {
  const std::string name = ServiceOf(service, "actions");
  if (name.empty()) return false;
  fake::ServiceManager().recovery[name] = {actions, resetSeconds};
  return true;
}

bool GetServiceFailureActions(ScHandle service, std::vector<RecoveryAction>& actions, std::uint32_t& resetSeconds) {
  actions.clear();
  resetSeconds = 0;
  const std::string name = ServiceOf(service, "query");
  if (name.empty()) return false;
  auto& s = fake::ServiceManager();
  if (s.keepsFailureActions && s.recovery.count(name) != 0) {
    actions = s.recovery[name].actions;
    resetSeconds = s.recovery[name].resetSeconds;
  }
  return true;
}

bool SetServiceFailureActionsOnNonCrashFailures(ScHandle service, bool on) {
  const std::string name = ServiceOf(service, "flag");
  if (name.empty()) return false;
  fake::ServiceManager().nonCrashFailures[name] = on;
  return true;
}

bool SetServiceDelayedStart(ScHandle service, bool delayed) {
  const std::string name = ServiceOf(service, "delayed");
  if (name.empty()) return false;
  fake::ServiceManager().delayedStart[name] = delayed;
  return true;
}

bool SetServiceDescription(ScHandle service, const std::string& description) {
  const std::string name = ServiceOf(service, "description");
  if (name.empty()) return false;
  fake::ServiceManager().descriptions[name] = description;
  return true;
}

int SystemUserExists(const std::string& name) {
  auto& s = fake::ServiceManager();
  if (s.userLookupError != 0) {
    fake::Get().lastError = s.userLookupError;
    return -1;
  }
  return s.users.count(name) != 0 ? 1 : 0;
}

}  // namespace os
