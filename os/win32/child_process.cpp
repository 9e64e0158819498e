#include "os/child_process.h"

#include <windows.h>

#include <vector>

#include "os/win32/kernel_handle.h"

namespace os {

namespace {

// CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS
constexpr DWORD kDetachedChildFlags = 0x0C000008;

}  // namespace

bool StartDetachedProcess(const ChildCommand& command) {
  // CreateProcessA may write into the command line, so it gets its own copy.
  std::vector<char> commandLine(command.commandLine.begin(), command.commandLine.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(command.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        kDetachedChildFlags, nullptr, nullptr, &startup, &info)) {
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
