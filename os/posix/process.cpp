#include "os/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/directory.h"
#include "os/posix/posix_util.h"

namespace os {

void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return;  // no null device: nothing better to put there
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool ReadCurrentDirectory(std::string& directory) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      directory = buffer.data();
      return true;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      posix::SetLastErrorFromErrno();
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool ChangeCurrentDirectory(const std::string& directory) {
  if (chdir(NativePathText(directory).c_str()) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool GetModulePath(std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      path.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

char PathSeparator() { return '/'; }

void SetPriorityClass(std::uint32_t priorityClass) {
  int nice = 0;
  switch (priorityClass) {
    case 0x00000100: nice = -20; break;
    case 0x00000080: nice = -10; break;
    case 0x00008000: nice = -5; break;
    case 0x00004000: nice = 5; break;
    case 0x00000040: nice = 19; break;
    // The normal class is what every process starts with on Windows; here
    // the nice value the administrator chose (nice -n, a unit's Nice=) is
    // kept, as java keeps it.
    default: return;
  }
  // Raising the priority needs privileges; like Windows, a refusal is silent.
  setpriority(PRIO_PROCESS, 0, nice);
}

std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

namespace posix {

bool ClaimProcessExit() {
  static std::atomic<bool> claimed{false};
  return !claimed.exchange(true);
}

void WaitForProcessEnd() {
  for (;;) pause();
}

}  // namespace posix

void ExitProcess(int code) {
  // exit is not safe to call from two threads at once: under the service
  // the VM's exit hook and the main thread's return may both end the
  // process, and the second would cut the first's exit handlers short.
  if (!posix::ClaimProcessExit()) posix::WaitForProcessEnd();
  std::exit(code);
}

void AbortProcess() { std::abort(); }

}  // namespace os
