#include "os/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

bool Accepts(int family, const sockaddr* address, socklen_t length) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int result;
  while ((result = connect(fd, address, length)) != 0 && errno == EINTR) {
  }
  // With nothing listening, a connection whose own port the system picked
  // to be the very port asked about connects to itself: no server there.
  sockaddr_storage own{};
  socklen_t ownLength = sizeof own;
  const bool itself = result == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
                      ownLength == length && std::memcmp(&own, address, length) == 0;
  close(fd);
  return result == 0 && !itself;
}

}  // namespace

bool LocalPortAccepts(std::uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (Accepts(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4)) return true;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  return Accepts(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

}  // namespace os
