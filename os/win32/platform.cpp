#include "os/platform.h"

#include <windows.h>

namespace os {

bool ReadPlatformId(std::uint32_t& platformId) {
  // The extended record first; systems that predate it take the basic one.
  OSVERSIONINFOEXW extended {};
  extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended))) {
    platformId = extended.dwPlatformId;
    return true;
  }
  OSVERSIONINFOW basic {};
  basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (::GetVersionExW(&basic)) {
    platformId = basic.dwPlatformId;
    return true;
  }
  return false;
}

std::size_t PathLimitBytes() { return MAX_PATH; }

bool StoredNamesAreCodePage1252() { return true; }

const char* LineBreak() { return "\r\n"; }

}  // namespace os
