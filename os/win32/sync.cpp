#include "os/sync.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace os {

bool NamedMutexExists(const std::string& name) {
  HANDLE existing = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, Widen(name).c_str());
  if (existing == nullptr) return false;
  ::CloseHandle(existing);
  return true;
}

bool CreateNamedMutex(const std::string& name, std::string& place) {
  place = name;
  // The handle is kept until the process ends; the system releases it then.
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, Widen(name).c_str());
  if (mutex == nullptr) return false;  // the system's error stays the last error
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another start made it since NamedMutexExists looked, and the initial
    // ownership is not granted then: it is ours only if its holder is gone.
    const DWORD wait = ::WaitForSingleObject(mutex, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      ::SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
  }
  return true;
}

}  // namespace os
