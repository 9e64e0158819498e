#include "os/service_config.h"

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_service_manager.h"

namespace os {

namespace {
// The name of an open service handle, or empty with the last error set.
std::string ServiceOf(ScHandle service) {
  auto& s = fake::ServiceManager();
  if (s.openHandles.count(service) == 0 || s.serviceOfHandle.count(service) == 0) {
    fake::Get().lastError = kErrorInvalidHandle;
    return std::string();
  }
  if (s.configError != 0) {
    fake::Get().lastError = s.configError;
    return std::string();
  }
  return s.serviceOfHandle[service];
}
}  // namespace

bool SetServiceRecovery(ScHandle service, const std::vector<RecoveryAction>& actions, std::uint32_t resetSeconds) {
  const std::string name = ServiceOf(service);
  if (name.empty()) return false;
  auto& s = fake::ServiceManager();
  s.configCalls.push_back("recovery " + name);
  s.recovery[name] = {actions, resetSeconds};
  return true;
}

bool SetServiceDelayedStart(ScHandle service, bool delayed) {
  const std::string name = ServiceOf(service);
  if (name.empty()) return false;
  auto& s = fake::ServiceManager();
  s.configCalls.push_back("delayed " + name);
  s.delayedStart[name] = delayed;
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
