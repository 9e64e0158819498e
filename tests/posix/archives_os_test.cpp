// The POSIX file and child-process operations behind extraction and
// cleanup, on the real file system and real processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/child_process.h"
#include "os/error.h"
#include "os/file_lock.h"
#include "os/files.h"

#include "tests/posix/temp_dir.h"

namespace {

using ScratchDir = corvid::testing::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Clock = std::chrono::steady_clock;
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(PosixFiles, WriteTimeAndSizeRoundTripAsFileTime) {
  ScratchDir dir;
  const std::string path = dir.path() + "\\x.jar";  // "\" is a separator here too
  // 2001-09-09T01:46:40.1234567Z, and a time before 1970 (1980-01-01).
  for (std::uint64_t fileTime : {std::uint64_t{126444972001234567}, std::uint64_t{119600064000000000}}) {
    {
      std::remove((dir.path() + "/x.jar").c_str());
      const os::File file = os::CreateNewFile(path);
      ASSERT_TRUE(file);
      const std::uint8_t data[] = {1, 2, 3};
      std::uint32_t written = 0;
      ASSERT_TRUE(os::WriteToFile(file, data, 3, written));
      EXPECT_EQ(written, 3u);
      ASSERT_TRUE(os::SetLastWriteTime(file, fileTime));
    }
    struct stat st {};
    ASSERT_EQ(stat((dir.path() + "/x.jar").c_str(), &st), 0);
    EXPECT_EQ(static_cast<long long>(st.st_mtim.tv_sec),
              static_cast<long long>(fileTime / 10000000) - 11644473600LL);
    EXPECT_EQ(st.st_mtim.tv_nsec, static_cast<long>(fileTime % 10000000) * 100);
    const os::File again = os::OpenExistingForReading(path);
    ASSERT_TRUE(again);
    std::uint64_t size = 0, readTime = 0;
    ASSERT_TRUE(os::ReadFileSize(again, size));
    ASSERT_TRUE(os::ReadLastWriteTime(again, readTime));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(readTime, fileTime);
  }
}

TEST(PosixFiles, RenamingReplacesTheFileAndLeavesAnOpenCopyIntact) {
  ScratchDir dir;
  const std::string path = dir.path() + "/x.jar";
  const std::string temporary = dir.path() + "/.x.tmp";
  std::ofstream(path) << "old";
  const int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  {
    const os::File file = os::CreateNewFile(temporary);
    ASSERT_TRUE(file);
    std::uint32_t written = 0;
    ASSERT_TRUE(os::WriteToFile(file, reinterpret_cast<const std::uint8_t*>("new!"), 4, written));
  }
  ASSERT_TRUE(os::RenameReplacing(temporary, path));
  char buffer[8] = {};
  EXPECT_EQ(read(reader, buffer, sizeof(buffer)), 3);
  EXPECT_STREQ(buffer, "old");
  close(reader);
  EXPECT_EQ(ReadAll(path), "new!");
  EXPECT_NE(access(temporary.c_str(), F_OK), 0);
}

TEST(PosixFiles, ANewFileIsNeverMadeOverSomethingThere) {
  ScratchDir dir;
  const std::string target = dir.path() + "/target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((dir.path() + "/folder").c_str(), 0700), 0);
  for (const char* name : {"/target", "/link", "/folder"}) {
    EXPECT_FALSE(os::CreateNewFile(dir.path() + name)) << name;
    EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists) << name;
  }
  EXPECT_EQ(ReadAll(target), "keep");
  // A folder can't be renamed over; nothing changes.
  EXPECT_FALSE(os::RenameReplacing(target, dir.path() + "/folder"));
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST(PosixFiles, OpenRefusesMissingFilesAndFolders) {
  ScratchDir dir;
  EXPECT_FALSE(os::OpenExistingForReading(dir.path() + "/none"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_FALSE(os::OpenExistingForReading(dir.path()));
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  EXPECT_TRUE(os::PathExists(dir.path()));
  EXPECT_FALSE(os::PathExists(dir.path() + "/none"));
}

TEST(PosixFiles, FoldersAreMadeAndRemovedOnlyWhenEmpty) {
  ScratchDir dir;
  const std::string sub = dir.path() + "/sub";
  ASSERT_TRUE(os::MakeDirectory(sub));
  EXPECT_FALSE(os::MakeDirectory(sub));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  std::ofstream(sub + "/f") << "x";
  EXPECT_FALSE(os::RemoveEmptyDirectory(sub));
  ASSERT_TRUE(os::RemoveFile(sub + "/f"));
  EXPECT_FALSE(os::RemoveFile(sub + "/f"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_TRUE(os::RemoveEmptyDirectory(sub));
}

class TemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    setenv("TMPDIR", (dir_.path() + "/").c_str(), 1);
    own_ = dir_.path() + "/corvid-" + std::to_string(geteuid());
  }
  void TearDown() override {
    if (saved_.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", saved_.c_str(), 1);
  }
  ScratchDir dir_;
  std::string saved_;
  std::string own_;
};

TEST_F(TemporaryDirectory, IsAPrivateFolderOfTheUser) {
  std::string temporary;
  ASSERT_TRUE(os::ReadTemporaryDirectory(temporary));
  EXPECT_EQ(temporary, own_ + "/");
  struct stat st {};
  ASSERT_EQ(lstat(own_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(TemporaryDirectory, RefusesAFolderOfSomeoneElseOrOpenToOthers) {
  struct Case {
    const char* label;
    const char* prepare;  // shell command, %s the folder
  } cases[] = {
      {"owned by someone else", "mkdir -m 700 '%s' && chown 65534:65534 '%s'"},
      {"open to others", "mkdir -m 777 '%s'"},
      {"a symbolic link", "mkdir -m 700 '%s.real' && ln -s '%s.real' '%s'"},
  };
  for (const Case& c : cases) {
    std::system(("rm -rf '" + own_ + "' '" + own_ + ".real'").c_str());
    std::string command = c.prepare;
    for (std::size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, own_);
    ASSERT_EQ(std::system(command.c_str()), 0) << c.label;
    std::string temporary;
    EXPECT_FALSE(os::ReadTemporaryDirectory(temporary)) << c.label;
    EXPECT_EQ(os::LastError(), os::kErrorAccessDenied) << c.label;
  }
}

pid_t Sleeper(int ms) {
  const pid_t pid = fork();
  if (pid == 0) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    _exit(0);
  }
  return pid;
}

TEST(PosixChildProcess, WaitEndsWithTheProcessOrAtTheLimit) {
  {
    const pid_t pid = Sleeper(300);
    const auto start = Clock::now();
    EXPECT_TRUE(os::WaitForProcessEnd(static_cast<std::uint32_t>(pid), 5000));
    const long ms = MsSince(start);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 3000);
    waitpid(pid, nullptr, 0);
  }
  {
    const pid_t pid = Sleeper(3000);
    const auto start = Clock::now();
    EXPECT_FALSE(os::WaitForProcessEnd(static_cast<std::uint32_t>(pid), 400));  // still running
    const long ms = MsSince(start);
    EXPECT_GE(ms, 380);
    EXPECT_LT(ms, 2000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  {
    const pid_t pid = Sleeper(0);
    waitpid(pid, nullptr, 0);
    for (std::uint32_t gone : {static_cast<std::uint32_t>(pid), 0u, 0xFFFFFFFFu}) {
      const auto start = Clock::now();
      EXPECT_TRUE(os::WaitForProcessEnd(gone, 5000));
      EXPECT_LT(MsSince(start), 200) << gone;
    }
  }
}

TEST(PosixChildProcess, DetachedChildHasItsOwnSessionNoTerminalAndNoInheritedFiles) {
  ScratchDir dir;
  const std::string out = dir.path() + "/report";
  // A descriptor without close-on-exec, as a parent's lock file might be.
  const int leaked = dup2(open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  const std::string script =
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2);"
      "{ cat /proc/$$/stat; echo; echo \"$streams\";"
      " [ -e /proc/$$/fd/57 ] && echo leaked; echo done; } > " + out + ".tmp; mv " + out + ".tmp " + out;
  os::ChildCommand command{"/bin/sh", "", {"/bin/sh", "-c", script}};
  ASSERT_TRUE(os::StartDetachedProcess(command));
  close(leaked);
  // The start returned after the middle process was reaped: no zombie of ours.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  for (int i = 0; i < 100 && access(out.c_str(), F_OK) != 0; ++i) usleep(50000);
  const std::string report = ReadAll(out);
  ASSERT_NE(report.find("done"), std::string::npos) << report;
  EXPECT_EQ(report.find("leaked"), std::string::npos) << report;
  EXPECT_NE(report.find("/dev/null\n/dev/null\n/dev/null\n"), std::string::npos) << report;
  // stat: pid (comm) state ppid pgrp session tty_nr
  std::istringstream stat(report.substr(report.rfind(')') + 2));
  std::string state;
  long ppid = 0, group = 0, session = 0, tty = -1;
  stat >> state >> ppid >> group >> session >> tty;
  EXPECT_NE(session, static_cast<long>(getsid(0)));
  EXPECT_NE(ppid, static_cast<long>(getpid()));
  EXPECT_EQ(tty, 0);
}

TEST(PosixChildProcess, AMissingProgramIsAFailedStart) {
  os::ChildCommand command{"/nonexistent/corvid", "", {"/nonexistent/corvid"}};
  EXPECT_FALSE(os::StartDetachedProcess(command));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
}

TEST(PosixFileLock, SharedLocksCoexistAndAnExclusiveOneWaitsForNone) {
  ScratchDir dir;
  const std::string path = dir.path() + "/lock";
  os::File first = os::OpenLockFile(path);
  os::File second = os::OpenLockFile(path);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(os::TryLockFile(first, os::LockKind::Shared));
  EXPECT_TRUE(os::TryLockFile(second, os::LockKind::Shared));
  os::File remover = os::OpenLockFile(path);
  const auto start = Clock::now();
  EXPECT_FALSE(os::TryLockFile(remover, os::LockKind::Exclusive));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  EXPECT_LT(MsSince(start), 100);  // refused at once, no wait
  first.Reset();
  EXPECT_FALSE(os::TryLockFile(remover, os::LockKind::Exclusive));
  second.Reset();
  EXPECT_TRUE(os::TryLockFile(remover, os::LockKind::Exclusive));
  os::File late = os::OpenLockFile(path);
  EXPECT_FALSE(os::TryLockFile(late, os::LockKind::Shared));
  // Not handed to child processes.
  EXPECT_NE(fcntl(static_cast<int>(remover.Get()), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(PosixFileLock, ALockFileRemovedOrReplacedIsNoLongerAtItsPath) {
  ScratchDir dir;
  const std::string path = dir.path() + "/lock";
  os::File held = os::OpenLockFile(path);
  ASSERT_TRUE(held);
  EXPECT_TRUE(os::IsFileAtPath(held, path));
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_FALSE(os::IsFileAtPath(held, path));
  os::File fresh = os::OpenLockFile(path);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(os::IsFileAtPath(held, path));
  EXPECT_TRUE(os::IsFileAtPath(fresh, path));
  // The lock of the removed file does not hold the new one.
  EXPECT_TRUE(os::TryLockFile(held, os::LockKind::Exclusive));
  EXPECT_TRUE(os::TryLockFile(fresh, os::LockKind::Shared));
}

TEST(PosixFileLock, OnlyARegularFileIsOpened) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink((dir.path() + "/elsewhere").c_str(), link.c_str()), 0);
  for (const std::string& path : {fifo, link, dir.path()}) {
    const auto start = Clock::now();
    EXPECT_FALSE(os::OpenLockFile(path)) << path;
    EXPECT_LT(MsSince(start), 1000) << path;  // a FIFO must not block
  }
  EXPECT_NE(access((dir.path() + "/elsewhere").c_str(), F_OK), 0);  // nothing made through the link
  EXPECT_FALSE(os::OpenLockFile(dir.path() + "/missing/lock"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
}

}  // namespace
