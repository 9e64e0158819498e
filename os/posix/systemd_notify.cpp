#include "os/posix/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "os/posix/posix_util.h"

namespace os::posix {

namespace {
std::string gNotifySocket;
}  // namespace

void SetNotifySocket(const std::string& address) { gNotifySocket = address; }

const std::string& NotifySocket() { return gNotifySocket; }

bool SendNotification(const std::string& state) {
  const std::string& address = gNotifySocket;
  if (address.empty()) return true;
  sockaddr_un target {};
  target.sun_family = AF_UNIX;
  // An abstract name has no terminating NUL; a path needs room for one.
  const bool abstract = address[0] == '@';
  if ((address[0] != '/' && !abstract) || address.size() > sizeof target.sun_path - (abstract ? 0 : 1)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::memcpy(target.sun_path, address.data(), address.size());
  if (abstract) target.sun_path[0] = '\0';
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));

  const Fd socketFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socketFd) {
    SetLastErrorFromErrno();
    return false;
  }
  const ssize_t sent = sendto(socketFd.Get(), state.data(), state.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&target), length);
  if (sent < 0) SetLastErrorFromErrno();
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace os::posix
