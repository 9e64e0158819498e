#include "os/platform.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_os.h"

namespace os {
bool ReadPlatformId(std::uint32_t& platformId) {
  const auto& s = fake::JavaOs();
  if (s.platformQueryFails) {
    fake::Get().lastError = kErrorCallNotImplemented;
    return false;
  }
  platformId = s.platformId;
  return true;
}
std::size_t PathLimitBytes() { return fake::JavaOs().pathLimitBytes; }
bool StoredNamesAreCodePage1252() { return fake::JavaOs().storedNamesAreCodePage1252; }
const char* LineBreak() { return fake::Get().lineBreak; }
}  // namespace os
