#include "os/random.h"

#include <windows.h>

namespace os {

namespace {
using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
}  // namespace

bool ReadRandomBytes(void* buffer, std::size_t size) {
  // RtlGenRandom has no import library: it is SystemFunction036 of ADVAPI32,
  // which the launcher has loaded already, so the import list stays as it is.
  static const GenRandom genRandom = [] {
    HMODULE advapi = ::GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr) advapi = ::LoadLibraryW(L"advapi32.dll");
    return advapi == nullptr ? nullptr
                             : reinterpret_cast<GenRandom>(
                                   reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")));
  }();
  if (genRandom == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG piece = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
    if (!genRandom(bytes, piece)) {
      ::SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    bytes += piece;
    size -= piece;
  }
  return true;
}

}  // namespace os
