#include "os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "os/posix/posix_util.h"

namespace os {

namespace {

// Runs in the grandchild, after fork: async-signal-safe calls only. Closing
// every inherited descriptor keeps the child from holding pipes and locks
// of its parent while it waits.
[[noreturn]] void ExecDetached(const char* program, char* const* argv, int report, long maxFd) {
  if (report < 3) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
  }
  bool closed = false;
#ifdef SYS_close_range
  closed = (report == 3 || syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u) == 0) &&
           syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u) == 0;
#endif
  for (long fd = 3; !closed && fd < maxFd; ++fd) {
    if (fd != report) close(static_cast<int>(fd));
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(program, argv);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof(error));
  (void)ignored;
  _exit(127);
}

}  // namespace

bool StartDetachedProcess(const ChildCommand& command) {
  // Everything the children need is made before fork.
  std::vector<char*> argv;
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  posix::Fd readEnd(pipeFds[0]);
  posix::Fd writeEnd(pipeFds[1]);

  const pid_t middle = fork();
  if (middle < 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  if (middle == 0) {
    // The middle process gives the child its own session and leaves at
    // once, so the child belongs to init and never becomes our zombie.
    setsid();
    const pid_t child = fork();
    if (child == 0) ExecDetached(command.program.c_str(), argv.data(), writeEnd.Get(), maxFd);
    _exit(child < 0 ? 1 : 0);
  }
  writeEnd.Reset();
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; otherwise it carries errno.
  int childError = 0;
  ssize_t n;
  while ((n = read(readEnd.Get(), &childError, sizeof(childError))) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof(childError))) {
    SetLastError(posix::FromErrno(childError));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

std::string OwnImageProgram(const std::string&) { return "/proc/self/exe"; }

bool WaitForProcessEnd(std::uint32_t processId, std::uint32_t timeoutMs) {
  // 0 and values past pid_t would address groups or every process.
  if (processId == 0 || processId > static_cast<std::uint32_t>(INT_MAX)) return true;
  const pid_t pid = static_cast<pid_t>(processId);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto remainingMs = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };

#ifdef SYS_pidfd_open
  const long pidfd = syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    const posix::Fd process(static_cast<int>(pidfd));
    for (;;) {
      struct pollfd wait {};
      wait.fd = process.Get();
      wait.events = POLLIN;
      const int ready = poll(&wait, 1, remainingMs());
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) return true;
    }
  }
  if (errno == ESRCH) return true;
#endif

  // Without pidfd: look for the process every 50 ms.
  for (;;) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const int left = remainingMs();
    if (left == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 50 ? left : 50));
  }
}

}  // namespace os
