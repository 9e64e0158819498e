#include "os/eventlog.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace os {

EventSource OpenEventSource(const std::string& sourceName) {
  return ::RegisterEventSourceW(nullptr, Widen(sourceName).c_str());
}

void CloseEventSource(EventSource source) {
  if (source != nullptr) ::DeregisterEventSource(static_cast<HANDLE>(source));
}

bool WriteEvent(EventSource source, std::uint16_t type, std::uint32_t eventId, const std::string& text) {
  if (source == nullptr) return false;
  const std::wstring wide = Widen(text);
  const wchar_t* strings[1] = {wide.c_str()};
  return ::ReportEventW(static_cast<HANDLE>(source), type, 0, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
}

}  // namespace os
