// The POSIX backend of the service seams: real threads, events and the
// capture FIFO, and the plain refusals where POSIX has no twin.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "os/console_screen.h"
#include "os/error.h"
#include "os/pipes.h"
#include "os/registry.h"
#include "os/service_manager.h"
#include "os/threads.h"
#include "tests/posix/temp_dir.h"

namespace {

TEST(PosixThreads, StartedThreadRunsAndIsWaitedFor) {
  std::atomic<int> value{0};
  os::Thread thread;
  ASSERT_TRUE(os::StartThread([](void* p) { static_cast<std::atomic<int>*>(p)->store(42); }, &value, &thread));
  os::WaitForThread(thread.Get());
  EXPECT_EQ(value.load(), 42);
}

TEST(PosixThreads, AutoResetEventReleasesOneWaitPerSignal) {
  os::EventHandle event = os::CreateAutoResetEvent();
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(os::StartThread([](void* e) {
    os::SleepMilliseconds(20);
    os::SignalEvent(e);
  }, event, nullptr));
  os::WaitForEvent(event);  // returns only after the signal
  // The signal was consumed: a second wait needs a second signal.
  os::SignalEvent(event);
  os::WaitForEvent(event);
  os::CloseEvent(event);
}

TEST(PosixThreads, SleepWaitsAtLeastTheTime) {
  const auto start = std::chrono::steady_clock::now();
  os::SleepMilliseconds(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The FIFO's folder goes into a temporary directory of the test's own.
class PosixPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    savedTmp = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ASSERT_FALSE(tmp.path().empty());
    setenv("TMPDIR", tmp.path().c_str(), 1);
    name = os::CapturePipeName(static_cast<std::uint32_t>(getpid()), "0123abcd");
    folder = name.substr(0, name.rfind('/'));
  }
  void TearDown() override {
    if (savedTmp) {
      setenv("TMPDIR", savedTmp->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  corvid::testing::TempDir tmp;
  std::optional<std::string> savedTmp;
  std::string name;
  std::string folder;
};

TEST_F(PosixPipe, FifoLivesInAPrivateFolderNamedByProcessIdAndRandomPart) {
  EXPECT_EQ(name, tmp.path() + "/corvid-" + std::to_string(getpid()) + "-0123abcd/pipe");
  os::PipeHandle pipe = os::CreateCapturePipeServer(name);
  ASSERT_NE(pipe, nullptr);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::uint32_t client = 0;
  ASSERT_TRUE(os::ReadPipeClientProcessId(pipe, client));
  EXPECT_EQ(client, static_cast<std::uint32_t>(getpid()));
  os::ClosePipe(pipe);
  os::ReleasePipe(pipe);
  // Closing takes the FIFO and its folder away.
  EXPECT_NE(lstat(name.c_str(), &st), 0);
  EXPECT_NE(lstat(folder.c_str(), &st), 0);
}

// Whatever stands at the folder's name before the launcher makes it, it is
// refused and left as it was: a folder, a symlink to an open folder, a file.
TEST_F(PosixPipe, AnythingAlreadyAtTheFolderNameIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"folder", [](const std::string& f, const std::string&) { ASSERT_EQ(mkdir(f.c_str(), 0777), 0); }},
      {"symlink to a folder", [](const std::string& f, const std::string& e) {
         ASSERT_EQ(mkdir(e.c_str(), 0777), 0);
         ASSERT_EQ(symlink(e.c_str(), f.c_str()), 0);
       }},
      {"file", [](const std::string& f, const std::string&) {
         const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0666);
         ASSERT_GE(fd, 0);
         close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string elsewhere = tmp.path() + "/elsewhere";
    c.plant(folder, elsewhere);
    EXPECT_EQ(os::CreateCapturePipeServer(name), nullptr);
    EXPECT_EQ(os::LastError(), 231u);
    struct stat st {};
    EXPECT_EQ(lstat(folder.c_str(), &st), 0);  // still there
    EXPECT_NE(lstat((elsewhere + "/pipe").c_str(), &st), 0);  // nothing made through the link
    std::system(("rm -rf '" + folder + "' '" + elsewhere + "'").c_str());
  }
}

// A writer opens the FIFO by name: once the name leads elsewhere, or the
// folder is open to others, the FIFO no longer vouches for its writer.
TEST_F(PosixPipe, ClientCheckFailsOnceTheNameOrTheFolderChanged) {
  struct Case {
    const char* what;
    void (*change)(const std::string& folder, const std::string& name);
  };
  const Case cases[] = {
      {"FIFO replaced", [](const std::string&, const std::string& n) {
         ASSERT_EQ(unlink(n.c_str()), 0);
         ASSERT_EQ(mkfifo(n.c_str(), 0600), 0);
       }},
      {"FIFO replaced by a file", [](const std::string&, const std::string& n) {
         ASSERT_EQ(unlink(n.c_str()), 0);
         const int fd = open(n.c_str(), O_CREAT | O_WRONLY, 0600);
         ASSERT_GE(fd, 0);
         close(fd);
       }},
      {"FIFO removed", [](const std::string&, const std::string& n) { ASSERT_EQ(unlink(n.c_str()), 0); }},
      {"folder opened to others", [](const std::string& f, const std::string&) {
         ASSERT_EQ(chmod(f.c_str(), 0755), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::PipeHandle pipe = os::CreateCapturePipeServer(name);
    ASSERT_NE(pipe, nullptr);
    c.change(folder, name);
    std::uint32_t client = 0;
    EXPECT_FALSE(os::ReadPipeClientProcessId(pipe, client));
    EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
    os::ClosePipe(pipe);
    os::ReleasePipe(pipe);
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

TEST_F(PosixPipe, WriterOpensByNameAndTheReaderGetsItsBytes) {
  os::PipeHandle pipe = os::CreateCapturePipeServer(name);
  ASSERT_NE(pipe, nullptr);
  const int writer = open(name.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "line one\n", 9), 9);
  char buffer[64];
  std::size_t read = 0;
  ASSERT_TRUE(os::ReadPipe(pipe, buffer, sizeof buffer, read));
  EXPECT_EQ(std::string(buffer, read), "line one\n");
  close(writer);
  ASSERT_TRUE(os::ReadPipe(pipe, buffer, sizeof buffer, read));
  EXPECT_EQ(read, 0u);  // the writer went: end of stream
  os::ClosePipe(pipe);
  os::ReleasePipe(pipe);
}

TEST_F(PosixPipe, SecondInstanceOfTheNameIsRefused) {
  os::PipeHandle pipe = os::CreateCapturePipeServer(name);
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(os::CreateCapturePipeServer(name), nullptr);
  EXPECT_EQ(os::LastError(), 231u);
  os::ClosePipe(pipe);
  os::ReleasePipe(pipe);
}

TEST_F(PosixPipe, ClosingFromAnotherThreadEndsAWaitingRead) {
  os::PipeHandle pipe = os::CreateCapturePipeServer(name);
  ASSERT_NE(pipe, nullptr);
  const int writer = open(name.c_str(), O_WRONLY);  // connected, but silent
  ASSERT_GE(writer, 0);
  std::atomic<bool> failed{false};
  std::thread reader([&] {
    char buffer[16];
    std::size_t read = 0;
    failed = !os::ReadPipe(pipe, buffer, sizeof buffer, read);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  os::ClosePipe(pipe);
  reader.join();
  EXPECT_TRUE(failed.load());
  char buffer[4];
  std::size_t read = 0;
  EXPECT_FALSE(os::ReadPipe(pipe, buffer, sizeof buffer, read));  // and every later read
  close(writer);
  os::ReleasePipe(pipe);
}

TEST(PosixNoServices, ServiceRegistryAndConsoleCallsFailPlainly) {
  // Services are systemd's units here; the Windows manager's calls fail.
  EXPECT_TRUE(os::ServicesUseUnitFiles());
  EXPECT_EQ(os::OpenServiceManager(os::kScManagerCreateService), nullptr);
  EXPECT_EQ(os::LastError(), os::kErrorCallNotImplemented);
  os::RegistryKey key;
  EXPECT_NE(os::CreateRegistryKeyForWriting(os::RegistryRoot::LocalMachine, "SOFTWARE\\x", key), os::kErrorSuccess);
  os::ScreenInfo info;
  EXPECT_FALSE(os::ReadScreenInfo(info));
  EXPECT_FALSE(os::AllocateConsole());
}

}  // namespace
