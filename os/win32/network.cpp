#include "os/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace os {

namespace {

bool Accepts(int family, const sockaddr* address, int length) {
  const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  bool accepted = ::connect(s, address, length) == 0;
  // A connection that the system gave the very port asked about as its own
  // connects to itself: no server there.
  sockaddr_storage own{};
  int ownLength = sizeof own;
  if (accepted && ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 && ownLength == length &&
      std::memcmp(&own, address, static_cast<std::size_t>(length)) == 0) {
    accepted = false;
  }
  ::closesocket(s);
  return accepted;
}

}  // namespace

bool LocalPortAccepts(std::uint16_t port) {
  // Started once for the process and never cleaned up: the service's
  // readiness watcher asks until the process ends.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return false;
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
