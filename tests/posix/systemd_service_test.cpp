// The systemd side of the POSIX service backend on the real system: the
// notify datagrams, the dispatcher that turns SIGTERM and SIGINT into stop
// requests (in a child process, since it blocks the signals for good), and
// the unit files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "os/error.h"
#include "os/posix/systemd_notify.h"
#include "os/process.h"
#include "os/service_manager.h"
#include "os/threads.h"
#include "tests/posix/temp_dir.h"

namespace {

// A datagram socket bound at address ('@' for the abstract namespace).
class Receiver {
 public:
  explicit Receiver(const std::string& address) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, address.data(), address.size());
    if (address[0] == '@') a.sun_path[0] = '\0';
    const socklen_t length = offsetof(sockaddr_un, sun_path) + address.size() + (address[0] == '@' ? 0 : 1);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0;
    timeval wait = {5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Receiver() { close(fd_); }
  bool bound() const { return bound_; }
  std::string Next() {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? std::string("<nothing>") : std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SystemdNotify, SendsOneDatagramToAPathOrAnAbstractName) {
  corvid::testing::TempDir dir;
  const std::string addresses[] = {dir.path() + "/notify", "@corvid-notify-test-" + std::to_string(getpid())};
  for (const std::string& address : addresses) {
    Receiver receiver(address);
    ASSERT_TRUE(receiver.bound()) << address;
    os::posix::SetNotifySocket(address);
    EXPECT_TRUE(os::posix::SendNotification("READY=1\nSTATUS=Running")) << address;
    EXPECT_EQ(receiver.Next(), "READY=1\nSTATUS=Running");
  }
  os::posix::SetNotifySocket("");
}

TEST(SystemdNotify, NoSocketIsNothingToDoAndABadOneAFailure) {
  os::posix::SetNotifySocket("");
  EXPECT_TRUE(os::posix::SendNotification("READY=1"));
  for (const std::string& bad : {std::string("relative/notify"), "/" + std::string(120, 'n'),
                                std::string("/nonexistent/notify")}) {
    os::posix::SetNotifySocket(bad);
    EXPECT_FALSE(os::posix::SendNotification("READY=1")) << bad;
    EXPECT_NE(os::LastError(), os::kErrorSuccess);
  }
  os::posix::SetNotifySocket("");
}

// The child's service: a stop it sent itself before its handler existed
// must reach the handler once it is registered; a second signal is a
// second request.
std::atomic<int> gStops{0};
void CountStop(std::uint32_t control) {
  if (control == os::kServiceControlStop) ++gStops;
}
void ChildServiceMain(int, char**) {
  kill(getpid(), SIGTERM);
  os::SleepMilliseconds(50);
  os::RegisterControlHandler("t", CountStop);
  for (int i = 0; i < 500 && gStops.load() < 1; ++i) os::SleepMilliseconds(10);
  kill(getpid(), SIGINT);
  for (int i = 0; i < 500 && gStops.load() < 2; ++i) os::SleepMilliseconds(10);
}

TEST(SystemdDispatcher, SignalsBecomeStopRequestsAndTheDispatcherReturns) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ran = os::RunServiceDispatcher("t", ChildServiceMain);
    _exit(ran ? 10 + gStops.load() : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 12);
}

TEST(SystemdUnitFiles, WrittenInOneStepIntoNewFoldersAndRemoved) {
  corvid::testing::TempDir dir;
  const std::string folder = dir.path() + "/a/b";
  const std::string unit = "x\\x20y.service";
  EXPECT_EQ(os::UnitFilePresence(folder + "/" + unit), os::Presence::Absent);
  ASSERT_TRUE(os::WriteUnitFile(folder, unit, "[Unit]\n"));
  // '\' is part of the name, not a separator.
  EXPECT_EQ(os::UnitFilePresence(folder + "/" + unit), os::Presence::Present);
  struct stat st;
  ASSERT_EQ(stat((folder + "/" + unit).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(os::WriteUnitFile(folder, unit, "[Unit]\nDescription=2\n"));
  EXPECT_TRUE(os::RemoveUnitFile(folder + "/" + unit));
  EXPECT_EQ(os::UnitFilePresence(folder + "/" + unit), os::Presence::Absent);
  EXPECT_FALSE(os::RemoveUnitFile(folder + "/" + unit));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder + "')\"").c_str()), 0);  // no partial file left
}

}  // namespace

namespace {

// The child's exit handler takes its time; a second exit meanwhile would
// end the process before it has written its mark.
int gMarkFd = -1;
void SlowExitHandler() {
  os::SleepMilliseconds(300);
  const char mark = 'd';
  (void)!write(gMarkFd, &mark, 1);
}
std::atomic<bool> gServiceDone{false};
void LateExitHook(void*) {
  while (!gServiceDone.load()) os::SleepMilliseconds(5);
  os::SleepMilliseconds(100);  // as the exit hook polls for the service's end
  os::ExitProcess(3);
}
void ServiceMainWithExitHook(int, char**) {
  os::StartThread(LateExitHook, nullptr, nullptr);
  gServiceDone = true;
}

TEST(SystemdDispatcher, AnExitHookAndTheEntryPointsReturnNeverExitTogether) {
  int marks[2];
  ASSERT_EQ(pipe(marks), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(marks[0]);
    gMarkFd = marks[1];
    std::atexit(SlowExitHandler);
    os::RunServiceDispatcher("t", ServiceMainWithExitHook);
    std::exit(0);  // as the entry point's return does
  }
  close(marks[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char mark = 0;
  const ssize_t n = read(marks[0], &mark, 1);
  close(marks[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(n, 1) << "the exit handler was cut short";
}

}  // namespace
