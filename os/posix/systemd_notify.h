// The systemd notify protocol: one datagram of "KEY=value" lines to the
// socket that $NOTIFY_SOCKET names. A path starting with '@' is in the
// abstract namespace. Written here rather than linked from libsystemd: the
// protocol is one sendto, and the launcher stays one file with no library
// a target machine may lack.
#pragma once

#include <string>

namespace os::posix {

// The socket's address as systemd passes it; empty when the process isn't a
// notify service. Read once, before other threads run.
void SetNotifySocket(const std::string& address);
const std::string& NotifySocket();

// Sends state (lines separated by '\n') to the notify socket. True when it
// was sent or there is no socket to send to; false with the last error set
// when the address is unusable or the send fails.
bool SendNotification(const std::string& state);

}  // namespace os::posix
