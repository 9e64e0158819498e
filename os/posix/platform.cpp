#include "os/platform.h"

#include <limits>

namespace os {

bool ReadPlatformId(std::uint32_t& platformId) {
  platformId = kPlatformWin32Nt;
  return true;
}

std::size_t PathLimitBytes() { return std::numeric_limits<std::size_t>::max(); }

bool StoredNamesAreCodePage1252() { return false; }

const char* LineBreak() { return "\n"; }

}  // namespace os
