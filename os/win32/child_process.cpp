#include "os/child_process.h"

#include <windows.h>

#include "os/win32/kernel_handle.h"
#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS
constexpr DWORD kDetachedChildFlags = 0x0C000008;

}  // namespace

bool StartDetachedProcess(const ChildCommand& command) {
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring commandLine = Widen(command.commandLine);
  commandLine.push_back(L'\0');
  const std::wstring program = PlainPath(command.program);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr,
                        command.inheritHandles ? TRUE : FALSE, kDetachedChildFlags, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  const KernelHandle process(info.hProcess);
  const KernelHandle thread(info.hThread);
  return true;
}

bool WaitForProcessEnd(std::uint32_t processId, std::uint32_t timeoutMs) {
  const KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (process.Get() == nullptr) return true;
  return ::WaitForSingleObject(process.Get(), timeoutMs) != WAIT_TIMEOUT;
}

std::string OwnImageProgram(const std::string& modulePath) { return modulePath; }

}  // namespace os
