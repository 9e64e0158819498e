#include "os/process.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace os {

// The launcher's files are kernel handles, which are not handed out by the
// lowest free number: none can stand in for a missing standard handle.
void ReserveStandardStreams() {}

bool ReadCurrentDirectory(std::string& directory) {
  DWORD size = MAX_PATH + 1;
  for (;;) {
    std::vector<char> buffer(size, '\0');
    const DWORD n = ::GetCurrentDirectoryA(size, buffer.data());
    if (n == 0) return false;
    if (n < size) {
      directory.assign(buffer.data(), n);
      return true;
    }
    size = n + 1;  // n is the size needed, the NUL included
  }
}

bool ChangeCurrentDirectory(const std::string& directory) {
  return ::SetCurrentDirectoryA(directory.c_str()) != FALSE;
}

bool GetModulePath(std::string& path) {
  for (DWORD size = MAX_PATH + 1; size <= 32768 * 2; size *= 2) {
    std::vector<char> buffer(size, '\0');
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (n == 0) return false;
    if (n < size) {
      path.assign(buffer.data(), n);
      return true;
    }
  }
  ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

char PathSeparator() { return '\\'; }

void SetPriorityClass(std::uint32_t priorityClass) {
  ::SetPriorityClass(::GetCurrentProcess(), priorityClass);
}

std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

void ExitProcess(int code) { std::exit(code); }

void AbortProcess() { std::abort(); }

}  // namespace os
