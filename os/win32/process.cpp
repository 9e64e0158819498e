#include "os/process.h"

#include <windows.h>

#include <cstdlib>

#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

// The launcher's files are kernel handles, which are not handed out by the
// lowest free number: none can stand in for a missing standard handle.
void ReserveStandardStreams() {}

bool ReadCurrentDirectory(std::string& directory) {
  std::wstring wide;
  if (!ReadWideText([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); }, wide)) {
    return false;
  }
  directory = Narrow(wide);
  return true;
}

// The system keeps the current directory below MAX_PATH characters, in
// either form: a longer folder can't be made current.
bool ChangeCurrentDirectory(const std::string& directory) {
  return ::SetCurrentDirectoryW(PlainPath(directory).c_str()) != FALSE;
}

bool GetModulePath(std::string& path) {
  // The call only truncates a path that doesn't fit; it reports no size.
  std::wstring wide;
  if (!ReadWideText([](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); },
                    wide)) {
    return false;
  }
  path = Narrow(wide);
  return true;
}

char PathSeparator() { return '\\'; }

void SetPriorityClass(std::uint32_t priorityClass) {
  ::SetPriorityClass(::GetCurrentProcess(), priorityClass);
}

std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
  const std::wstring wideName = Widen(name);
  std::wstring value;
  ::SetLastError(ERROR_SUCCESS);
  if (ReadWideText(
          [&](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(wideName.c_str(), buffer, size); },
          value)) {
    return Narrow(value);
  }
  // 0 is also the length of a variable that is set to nothing.
  if (::GetLastError() == ERROR_SUCCESS) return std::string();
  return std::nullopt;
}

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

void ExitProcess(int code) { std::exit(code); }

void AbortProcess() { std::abort(); }

}  // namespace os
