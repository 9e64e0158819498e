#include "os/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace os {

namespace {

// Winsock is loaded only when a readiness rule asks about a port: every
// other start keeps the launcher's imports to the kernel's own libraries.
struct Winsock {
  int(WSAAPI* startup)(WORD, LPWSADATA) = nullptr;
  SOCKET(WSAAPI* open)(int, int, int) = nullptr;
  int(WSAAPI* connectTo)(SOCKET, const sockaddr*, int) = nullptr;
  int(WSAAPI* ownName)(SOCKET, sockaddr*, int*) = nullptr;
  int(WSAAPI* closeSocket)(SOCKET) = nullptr;
  bool ready = false;
};

template <typename Function>
bool Find(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  return function != nullptr;
}

// Loaded once for the process and never freed: the readiness watcher asks
// until the process ends.
const Winsock& LoadedWinsock() {
  static const Winsock loaded = [] {
    Winsock w;
    const HMODULE library = ::LoadLibraryW(L"ws2_32.dll");
    if (library == nullptr) return w;
    if (!Find(library, "WSAStartup", w.startup) || !Find(library, "socket", w.open) ||
        !Find(library, "connect", w.connectTo) || !Find(library, "getsockname", w.ownName) ||
        !Find(library, "closesocket", w.closeSocket)) {
      return w;
    }
    WSADATA data;
    w.ready = w.startup(MAKEWORD(2, 2), &data) == 0;
    return w;
  }();
  return loaded;
}

bool Accepts(const Winsock& w, int family, const sockaddr* address, int length) {
  const SOCKET s = w.open(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  bool accepted = w.connectTo(s, address, length) == 0;
  // A connection that the system gave the very port asked about as its own
  // connects to itself: no server there.
  sockaddr_storage own{};
  int ownLength = sizeof own;
  if (accepted && w.ownName(s, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 && ownLength == length &&
      std::memcmp(&own, address, static_cast<std::size_t>(length)) == 0) {
    accepted = false;
  }
  w.closeSocket(s);
  return accepted;
}

}  // namespace

bool LocalPortAccepts(std::uint16_t port) {
  const Winsock& w = LoadedWinsock();
  if (!w.ready) return false;
  // Network byte order, written out: the conversion calls live in Winsock too.
  const u_short networkPort = static_cast<u_short>((port >> 8) | ((port & 0xFF) << 8));
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = networkPort;
  v4.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1
  if (Accepts(w, AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4)) return true;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = networkPort;
  v6.sin6_addr.s6_addr[15] = 1;  // ::1
  return Accepts(w, AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

}  // namespace os
