// POSIX has no registry: every key is missing, so the registry search
// methods find nothing, and nothing can be written.
#include "os/registry.h"

namespace os {

namespace {
ErrorCode NotSupported() {
  SetLastError(kErrorCallNotImplemented);
  return kErrorCallNotImplemented;
}
}  // namespace

void CloseRegistryKey(RegistryHandle) {}

ErrorCode OpenRegistryKeyForReading(RegistryRoot, const std::string&, RegistryView, RegistryKey&) {
  return kErrorFileNotFound;
}

ErrorCode CreateRegistryKeyForWriting(RegistryRoot, const std::string&, RegistryKey&) { return NotSupported(); }
ErrorCode OpenRegistryKeyForWriting(RegistryRoot, const std::string&, RegistryKey&) { return NotSupported(); }

ErrorCode QueryRegistryValue(RegistryHandle, const std::string&, std::uint32_t& type, std::string& data,
                             std::size_t) {
  type = 0;
  data.clear();
  return kErrorInvalidHandle;
}

ErrorCode EnumerateRegistrySubkey(RegistryHandle, std::uint32_t, std::string& name, std::size_t) {
  name.clear();
  return kErrorInvalidHandle;
}

ErrorCode SetRegistryExpandString(RegistryHandle, const std::string&, const std::string&) { return NotSupported(); }
ErrorCode SetRegistryDword(RegistryHandle, const std::string&, std::uint32_t) { return NotSupported(); }

}  // namespace os
