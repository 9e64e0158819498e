// The POSIX backend against the real file system.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "os/os.h"
#include "os/posix/posix_util.h"

#include "tests/posix/temp_dir.h"

namespace {

using corvid::testing::TempDir;

TEST(PosixIni, ReadsValuesByTheProfileRules) {
  TempDir dir;
  const std::string path = dir.Write("app.ini",
                                     "\xEF\xBB\xBF; comment\r\n"
                                     "[Other]\r\n"
                                     "JvmOptions=wrong\r\n"
                                     "  [ application configuration ]  \r\n"
                                     "JvmOptions = -Xmx1g -Da=b  \r\n"
                                     "appoptions=\"quoted value\"\r\n"
                                     "StdOutFile='single'\r\n"
                                     "StdErrFile=\"unbalanced\r\n"
                                     "ShowConsole=\r\n"
                                     "JvmOptions=second is ignored\r\n"
                                     "Long=" + std::string(3000, 'L') + "\n");
  const char* section = "Application Configuration";
  const struct {
    const char* key;
    std::string value;
  } rows[] = {
      {"JvmOptions", "-Xmx1g -Da=b"},  {"AppOptions", "quoted value"}, {"StdOutFile", "single"},
      {"StdErrFile", "\"unbalanced"},  {"ShowConsole", ""},            {"Missing", ""},
      {"Long", std::string(1023, 'L')},
  };
  for (const auto& row : rows) EXPECT_EQ(os::ReadIniString(path, section, row.key, 1024), row.value) << row.key;
  EXPECT_EQ(os::ReadIniString(path, "Other", "JvmOptions", 1024), "wrong");
  EXPECT_EQ(os::ReadIniString(dir.path() + "/none.ini", section, "JvmOptions", 1024), "");
}

TEST(PosixIni, AcceptsBackslashesInThePath) {
  TempDir dir;
  dir.Write("b.ini", "[S]\nK=V\n");
  std::string windowsStyle = dir.path() + "\\b.ini";
  EXPECT_EQ(os::ReadIniString(windowsStyle, "S", "K", 1024), "V");
}

TEST(PosixFiles, FileExistsMeansAReadableFileNotADirectory) {
  TempDir dir;
  const std::string file = dir.Write("x.txt", "x");
  EXPECT_TRUE(os::FileExists(file));
  EXPECT_FALSE(os::FileExists(dir.path()));
  EXPECT_FALSE(os::FileExists(dir.path() + "/missing"));
  EXPECT_FALSE(os::FileExists(""));
}

// Runs probe in a child process: true when it ended within the limit with
// the probe's true, false when it failed or was still waiting (then killed).
bool EndsInTime(const std::function<bool()>& probe) {
  const pid_t pid = fork();
  if (pid == 0) _exit(probe() ? 0 : 1);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

TEST(PosixFiles, AFifoIsNoFileAndNothingWaitsForAWriter) {
  TempDir dir;
  const std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* label;
    std::function<bool()> probe;
  } rows[] = {
      {"FileExists", [&] { return !os::FileExists(fifo); }},
      {"OpenExistingForReading",
       [&] { return !os::OpenExistingForReading(fifo) && os::LastError() == os::kErrorAccessDenied; }},
      {"ReadIniString", [&] { return os::ReadIniString(fifo, "S", "K", 1024).empty(); }},
      {"ReadFileBytes", [&] { std::string data; return !os::ReadFileBytes(fifo, 16, data); }},
      {"ReadFileRange", [&] { std::string data; return !os::ReadFileRange(fifo, 0, 16, data); }},
  };
  for (const auto& row : rows) EXPECT_TRUE(EndsInTime(row.probe)) << row.label;
}

TEST(PosixProcess, DirectoriesAndModulePath) {
  TempDir dir;
  std::string before;
  ASSERT_TRUE(os::ReadCurrentDirectory(before));
  ASSERT_TRUE(os::ChangeCurrentDirectory(dir.path()));
  std::string now;
  ASSERT_TRUE(os::ReadCurrentDirectory(now));
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(now, real);
  EXPECT_FALSE(os::ChangeCurrentDirectory(dir.path() + "/missing"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  ASSERT_TRUE(os::ChangeCurrentDirectory(before));
  std::string module;
  ASSERT_TRUE(os::GetModulePath(module));
  EXPECT_EQ(module.front(), '/');
  EXPECT_NE(module.find("corvid_posix_tests"), std::string::npos);
}

TEST(PosixError, TextsEndWithoutALineBreakAndUnknownCodesHaveNone) {
  const std::string text = os::ErrorText(os::kErrorAccessDenied, 4000);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(os::ErrorText(0x12345, 4000), "");
  EXPECT_LE(os::ErrorText(os::kErrorAccessDenied, 4).size(), 3u);
}

TEST(PosixSync, NamedMutexIsHeldUntilTheProcessEnds) {
  TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const std::string name = "com/example/Main-" + std::to_string(getpid());
  EXPECT_FALSE(os::NamedMutexExists(name));
  std::string place;
  ASSERT_TRUE(os::CreateNamedMutex(name, place));
  EXPECT_TRUE(os::NamedMutexExists(name));
  EXPECT_FALSE(os::NamedMutexExists(name + "-other"));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/corvid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(PosixSync, RefusesARuntimeFolderOpenToOthers) {
  TempDir dir;
  const std::string runtime = dir.path() + "/corvid";
  ASSERT_EQ(mkdir(runtime.c_str(), 0777), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  std::string place;
  EXPECT_FALSE(os::CreateNamedMutex("x", place));
  EXPECT_EQ(place, runtime);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(PosixUtil, NativePathTurnsBackslashesIntoSlashes) {
  EXPECT_EQ(os::NativePathText("JRE\\bin\\client\\jvm.dll"), "JRE/bin/client/jvm.dll");
  EXPECT_EQ(os::NativePathText("/a/b"), "/a/b");
}

}  // namespace
