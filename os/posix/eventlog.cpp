#include "os/eventlog.h"

#include <syslog.h>

#include <string>

namespace os {

// The event source is the syslog identity; it must outlive every syslog call.
EventSource OpenEventSource(const std::string& sourceName) {
  return new std::string(sourceName);
}

void CloseEventSource(EventSource source) {
  if (source == nullptr) return;
  closelog();
  delete static_cast<std::string*>(source);
}

bool WriteEvent(EventSource source, std::uint16_t type, std::uint32_t, const std::string& text) {
  if (source == nullptr) return false;
  openlog(static_cast<std::string*>(source)->c_str(), LOG_PID, LOG_DAEMON);
  syslog(type == kEventTypeError ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  return true;
}

}  // namespace os
