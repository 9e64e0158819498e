// What the service's readiness rule asks of the network: whether a local
// TCP port takes connections.
#pragma once

#include <cstdint>

namespace os {

// True when a TCP connection to port on the loopback address (IPv4, then
// IPv6) is accepted; the connection is closed at once. Never waits longer
// than a loopback connection takes.
bool LocalPortAccepts(std::uint16_t port);

}  // namespace os
