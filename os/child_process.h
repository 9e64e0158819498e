// Child processes of the launcher: the detached cleanup child, and the wait
// of that child for its parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ChildCommand {
  std::string program;                 // full path of the executable
  std::string commandLine;             // the whole command line, as Windows passes it
  std::vector<std::string> arguments;  // the same line as an argument vector, program first
  // Windows: whether the child inherits this process's inheritable handles
  // (the standard streams among them, so a caller reading them to their end
  // would wait for the child too). POSIX children keep only their streams
  // on /dev/null either way.
  bool inheritHandles = true;
};

// Starts the command detached from this process: no window, no console, the
// default error mode, handles inherited, this process's environment and
// current directory (Windows creation flags 0x0C000008). On POSIX its own
// session, no terminal, standard streams on /dev/null, and no zombie left to
// this process. Nobody waits for it. False with the last error set.
bool StartDetachedProcess(const ChildCommand& command);

// Waits until the process has ended, or at most timeoutMs milliseconds.
// True when it has ended or can't be opened (for example because it ended
// long ago); false when it still runs after the wait.
bool WaitForProcessEnd(std::uint32_t processId, std::uint32_t timeoutMs);

// The program that starts this very executable image again, even when its
// file was replaced or removed while it ran: on Linux /proc/self/exe, since
// modulePath then names the new file or none; on Windows, which keeps a
// running executable's file in place, modulePath itself.
std::string OwnImageProgram(const std::string& modulePath);

}  // namespace os
