#include "os/service_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/posix/posix_util.h"
#include "os/posix/systemd_notify.h"
#include "os/threads.h"

extern char** environ;

// The service manager is systemd. Services are unit files (written above the
// seam); the registration calls of the Windows manager fail plainly. A
// running service hears stop requests as SIGTERM or SIGINT and answers through
// the notify socket.
namespace os {

namespace {

template <typename T>
T NotSupported(T result) {
  SetLastError(kErrorCallNotImplemented);
  return result;
}

constexpr char kWakeFinished = 'f';
constexpr char kWakeRegistered = 'r';

std::atomic<ServiceControlEntry> gControlHandler{nullptr};
// The service thread tells the dispatcher that the handler is there or that
// the service has ended; the dispatcher waits on it and on the signals.
std::atomic<int> gWakeWrite{-1};

void Wake(char what) {
  const int fd = gWakeWrite.load();
  if (fd < 0) return;
  while (write(fd, &what, 1) < 0 && errno == EINTR) {
  }
}

struct ServiceStart {
  ServiceMainEntry serviceMain;
};

void ServiceThread(void* parameter) {
  static_cast<ServiceStart*>(parameter)->serviceMain(0, nullptr);
  Wake(kWakeFinished);
}

// Reads what is there without blocking; true once the service has ended.
bool DrainWakeups(int fd) {
  bool finished = false;
  char buffer[64];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) finished = finished || buffer[i] == kWakeFinished;
  }
  return finished;
}

// The controls the signals taken stand for, in order: a hang-up for SIGHUP,
// a stop for SIGTERM and SIGINT.
void DrainSignals(int fd, std::vector<std::uint32_t>& controls) {
  signalfd_siginfo info;
  while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGHUP) {
      controls.push_back(kServiceControlHangUp);
    } else if (info.ssi_signo != SIGQUIT) {
      controls.push_back(kServiceControlStop);
    }
  }
}

}  // namespace

ScHandle OpenServiceManager(std::uint32_t) { return NotSupported<ScHandle>(nullptr); }
ScHandle OpenNamedService(ScHandle, const std::string&, std::uint32_t) { return NotSupported<ScHandle>(nullptr); }
void CloseScHandle(ScHandle) {}
ScHandle CreateNamedService(ScHandle, const ServiceRegistration&) { return NotSupported<ScHandle>(nullptr); }
bool DeleteNamedService(ScHandle) { return NotSupported(false); }

bool RunServiceDispatcher(const std::string&, ServiceMainEntry serviceMain) {
  const char* notify = std::getenv("NOTIFY_SOCKET");
  posix::SetNotifySocket(notify != nullptr ? notify : "");

  // Blocked before any other thread exists: every later thread inherits the
  // mask. HotSpot unblocks its shutdown signals in the thread that creates
  // it and in its own threads unless it runs with -Xrs, which the service
  // run adds; then a stop request is only ever taken here, never by the
  // VM's handler, which would race the stop path. -Xrs leaves SIGQUIT
  // unhandled, whose default would end the service with a core dump: it
  // is taken here too, and dropped. SIGHUP, whose default would end the
  // process at once, ends the run as java's handler does.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGQUIT);
  const int maskError = pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (maskError != 0) {
    SetLastError(posix::FromErrno(maskError));
    return false;
  }
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  int wake[2] = {-1, -1};
  if (signals < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    posix::SetLastErrorFromErrno();
    if (signals >= 0) close(signals);
    return false;
  }
  gWakeWrite = wake[1];

  // Kept until the process ends, as the service thread may be.
  static ServiceStart start;
  start.serviceMain = serviceMain;
  Thread thread;
  if (!StartThread(ServiceThread, &start, &thread)) return false;

  bool finished = false;
  std::vector<std::uint32_t> pending;
  while (!finished) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) finished = DrainWakeups(wake[0]);
    if (fds[0].revents != 0) DrainSignals(signals, pending);
    // A stop before the handler exists waits for it, as the manager's own
    // request would.
    const ServiceControlEntry handler = gControlHandler.load();
    if (handler == nullptr) continue;
    for (const std::uint32_t control : pending) handler(control);
    pending.clear();
  }
  WaitForThread(thread.Get());
  // The entry point's return ends the process through exit; an exit hook
  // that got there first ends it with its own code instead.
  if (!posix::ClaimProcessExit()) posix::WaitForProcessEnd();
  return true;
}

ServiceStatusHandle RegisterControlHandler(const std::string&, ServiceControlEntry handler) {
  gControlHandler = handler;
  Wake(kWakeRegistered);
  static int handle = 0;
  return &handle;
}

bool ReportServiceStatus(ServiceStatusHandle, const ServiceStatus& status) {
  switch (status.currentState) {
    case kServiceStartPending:
    case kServiceRunning:
      return posix::SendNotification("STATUS=Starting the Java VM");
    case kServiceStopPending:
      return posix::SendNotification("STOPPING=1\nSTATUS=Stopping");
    case kServiceStopped:
      return posix::SendNotification(status.win32ExitCode == 0 ? "STATUS=Stopped" : "STATUS=Failed");
    default:
      return true;
  }
}

void ReportServiceReady(ServiceStatusHandle, const ServiceStatus*) {
  posix::SendNotification("READY=1\nSTATUS=Running");
}

void ReportServiceAlive() { posix::SendNotification("WATCHDOG=1"); }

int ServiceProcessExitCode(const ServiceStatus& finalStatus) {
  // A run that never reported a state never reached the manager at all.
  return finalStatus.currentState == kServiceStopped && finalStatus.win32ExitCode == 0 ? 0 : 1;
}

const char* ServiceSignalOption() { return "-Xrs"; }

bool ServicesUseUnitFiles() { return true; }

std::string DefaultUnitFolder(bool& perUser) {
  perUser = geteuid() != 0;
  if (!perUser) return "/etc/systemd/system";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/systemd/user";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/systemd/user";
}

bool ServiceManagerReachable(bool perUser) {
  struct stat st;
  if (!perUser) return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  return stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int RunServiceControl(bool perUser, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"systemctl"};
  if (perUser) all.push_back("--user");
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, "systemctl", nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    SetLastError(posix::FromErrno(error));
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      posix::SetLastErrorFromErrno();
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Presence UnitFilePresence(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return Presence::Present;
  if (errno == ENOENT) return Presence::Absent;
  posix::SetLastErrorFromErrno();
  return Presence::Unknown;
}

bool WriteUnitFile(const std::string& folder, const std::string& file, const std::string& text) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (slash == std::string::npos) break;
  }
  const std::string path = folder + "/" + file;
  // A name of its own, short: the unit's may already use the whole limit.
  const std::string partial = folder + "/.corvid-" + std::to_string(getpid()) + ".partial";
  unlink(partial.c_str());
  posix::Fd partialFile(open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!partialFile) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  const int fd = partialFile.Get();
  // Readable by all whatever the umask: systemctl cat and status read it.
  fchmod(fd, 0644);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size() && fsync(fd) == 0;
  if (!written) posix::SetLastErrorFromErrno();
  partialFile.Reset();
  if (!written || rename(partial.c_str(), path.c_str()) != 0) {
    if (written) posix::SetLastErrorFromErrno();
    unlink(partial.c_str());
    return false;
  }
  return true;
}

bool RemoveUnitFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  posix::SetLastErrorFromErrno();
  return false;
}

}  // namespace os
