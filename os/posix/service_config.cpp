#include "os/service_config.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/error.h"
#include "os/posix/posix_util.h"

// systemd keeps recovery and delays in the unit file, which is written above
// the seam; only the user database is asked here.
namespace os {

bool SetServiceFailureActions(ScHandle, const std::vector<RecoveryAction>&, std::uint32_t) {
  SetLastError(kErrorCallNotImplemented);
  return false;
}

bool GetServiceFailureActions(ScHandle, std::vector<RecoveryAction>& actions, std::uint32_t& resetSeconds) {
  actions.clear();
  resetSeconds = 0;
  SetLastError(kErrorCallNotImplemented);
  return false;
}

bool SetServiceFailureActionsOnNonCrashFailures(ScHandle, bool) {
  SetLastError(kErrorCallNotImplemented);
  return false;
}

bool SetServiceDelayedStart(ScHandle, bool) {
  SetLastError(kErrorCallNotImplemented);
  return false;
}

bool SetServiceDescription(ScHandle, const std::string&) {
  SetLastError(kErrorCallNotImplemented);
  return false;
}

int SystemUserExists(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found != nullptr) return 1;
    // Not found is 0 or one of the errors that mean "no such entry".
    if (error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM) return 0;
    SetLastError(posix::FromErrno(error));
    return -1;
  }
}

}  // namespace os
