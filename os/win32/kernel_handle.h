// The owner of a kernel object's HANDLE in the Win32 backend. Calls that
// fail give either null or INVALID_HANDLE_VALUE; neither is closed.
#pragma once

#include <windows.h>

#include "os/owned_handle.h"

namespace os {

inline void CloseKernelHandle(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}
using KernelHandle = Owned<HANDLE, CloseKernelHandle>;

}  // namespace os
