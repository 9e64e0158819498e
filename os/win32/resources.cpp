#include "os/resources.h"

#include <windows.h>

namespace os {

// LoadString reads the mapped image of the own module, which is there
// whenever this code runs.
ResourceStatus CheckResources() { return ResourceStatus(); }

int LoadStringResource(std::uint32_t id, char* buffer, int bufferSize) {
  if (bufferSize <= 0) return 0;
  buffer[0] = '\0';
  const int n = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, bufferSize);
  return n > 0 ? n : 0;
}

std::optional<DataResource> FindDataResource(std::uint32_t id) {
  HMODULE self = ::GetModuleHandleA(nullptr);
  HRSRC found = ::FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
  if (found == nullptr) return std::nullopt;
  const DWORD size = ::SizeofResource(self, found);
  HGLOBAL loaded = ::LoadResource(self, found);
  if (loaded == nullptr) return std::nullopt;
  const void* data = ::LockResource(loaded);
  if (data == nullptr) return std::nullopt;
  return DataResource{static_cast<const std::uint8_t*>(data), size};
}

}  // namespace os
