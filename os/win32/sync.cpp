#include "os/sync.h"

#include <windows.h>

#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

bool NamedMutexExists(const std::string& name) {
  return static_cast<bool>(KernelHandle(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, Widen(name).c_str())));
}

bool CreateNamedMutex(const std::string& name, std::string& place) {
  place = name;
  // The handle is kept until the process ends; the system releases it then.
  KernelHandle mutex(::CreateMutexW(nullptr, TRUE, Widen(name).c_str()));
  if (!mutex) return false;  // the system's error stays the last error
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another start made it since NamedMutexExists looked, and the initial
    // ownership is not granted then: it is ours only if its holder is gone.
    const DWORD wait = ::WaitForSingleObject(mutex.Get(), 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      mutex.Reset();
      ::SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
  }
  mutex.Release();
  return true;
}

}  // namespace os
