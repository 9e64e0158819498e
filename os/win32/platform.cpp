#include "os/platform.h"

#include <windows.h>

namespace os {

bool ReadPlatformId(std::uint32_t& platformId) {
  // The extended record first; systems that predate it take the basic one.
  OSVERSIONINFOEXA extended {};
  extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  if (::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended))) {
    platformId = extended.dwPlatformId;
    return true;
  }
  OSVERSIONINFOA basic {};
  basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  if (::GetVersionExA(&basic)) {
    platformId = basic.dwPlatformId;
    return true;
  }
  return false;
}

std::size_t PathLimitBytes() { return MAX_PATH; }

bool StoredNamesAreCodePage1252() { return true; }

}  // namespace os
