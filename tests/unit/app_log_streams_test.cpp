#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/log_streams.h"
#include "service/hooks.h"
#include "service/service_runtime.h"
#include "tests/fakes/fake_log_output.h"
#include "tests/fakes/fake_threads.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

constexpr const char* kLog = "C:\\app\\app.log";

class LogStreams : public testing::CreatedVmTest {
 protected:
  void Rotating(const char* outFile, const char* errFile) {
    gConfig.StdOutMode = outFile != nullptr ? 1 : 0;
    gConfig.StdErrMode = errFile != nullptr ? 1 : 0;
    if (outFile != nullptr) gConfig.StdOutFile = outFile;
    if (errFile != nullptr) gConfig.StdErrFile = errFile;
    gConfig.LogRotateBytes = 1000;
  }
  static std::string Data(const std::string& path) {
    const auto& files = fake::GetDisk().files;
    return files.count(path) != 0 ? files.at(path).data : "<none>";
  }
  static void* Hook(const char* name) {
    for (const HookOption& option : ConsoleRunDifferences().HookOptions) {
      if (std::string(option.optionString) == name) return option.extraInfo;
    }
    return nullptr;
  }
};

// Each end of the process: the fake writer thread runs only when it is
// waited for, so the file holds the pipe's bytes only if the end drained it.
TEST_F(LogStreams, EveryEndOfTheProcessDrainsThePipeIntoTheFile) {
  const struct {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"System.exit in a console run",
       [] { EXPECT_THROW(reinterpret_cast<void(JNICALL*)(jint)>(Hook("exit"))(3), fake::ExitCalled); }},
      {"a fatal error in a console run",
       [] { EXPECT_THROW(reinterpret_cast<void(JNICALL*)()>(Hook("abort"))(), fake::AbortCalled); }},
      {"System.exit under the service", [] { EXPECT_THROW(ExitHook(0), fake::ExitCalled); }},
      {"a fatal error under the service", [] { EXPECT_THROW(AbortHook(), fake::AbortCalled); }},
      {"the service's VM unloaded", [] { gServiceApplication.unloadVm(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    gJava.Vm = fakevm::Vm();
    gJava.Env = fakevm::Env();
    Rotating("app.log", "app.log");
    fake::LogOutput().reads = {"first line\nsecond ", "line\n"};
    ASSERT_TRUE(RedirectToRotatingLogs(gJava.Env));
    // One pipe for the one file, both Java streams on it.
    ASSERT_EQ(fake::LogOutput().created.size(), 1u);
    ASSERT_EQ(fakevm::Get().fileStreams.size(), 1u);
    EXPECT_EQ(fakevm::Get().fileStreams[0]->path, fake::LogOutput().created[0]);
    EXPECT_EQ(Data(kLog), "");
    c.end();
    EXPECT_EQ(Data(kLog), "first line\nsecond line\n");
    EXPECT_GE(fake::LogOutput().wakes, 1);
    // A second end finds nothing left to do.
    const int wakes = fake::LogOutput().wakes;
    FinishLogStreams();
    EXPECT_EQ(fake::LogOutput().wakes, wakes);
  }
}

TEST_F(LogStreams, TwoFilesHaveAPipeAndAWriterEach) {
  Rotating("out.log", "err.log");
  ASSERT_TRUE(RedirectToRotatingLogs(gJava.Env));
  EXPECT_EQ(fake::LogOutput().created.size(), 2u);
  EXPECT_EQ(fakevm::Get().fileStreams.size(), 2u);
  EXPECT_NE(fake::LogOutput().created[0], fake::LogOutput().created[1]);
  EXPECT_EQ(fake::Threads().starts, 2);
  FinishLogStreams();
}

TEST_F(LogStreams, TheConsoleRunGetsTheEndHooksOnlyWhenAStreamRotates) {
  const struct {
    const char* name;
    std::int32_t outMode, errMode, bytes;
    bool daily;
    bool hooks;
  } cases[] = {
      {"shipped", 1, 1, 0, false, false},
      {"by size", 1, 0, 1000, false, true},
      {"daily, standard error only", 0, 1, 0, true, true},
      {"rotation but no log file", 0, 0, 1000, true, false},
      {"rotation, streams captured", 2, 2, 1000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gConfig.StdOutMode = c.outMode;
    gConfig.StdErrMode = c.errMode;
    gConfig.LogRotateBytes = c.bytes;
    gConfig.LogRotateDaily = c.daily;
    EXPECT_EQ(LogStreamsRotate(), c.hooks);
    EXPECT_EQ(Hook("exit") != nullptr, c.hooks);
    EXPECT_EQ(Hook("abort") != nullptr, c.hooks);
  }
}

TEST_F(LogStreams, WithoutAPipeTheFileIsWrittenDirectly) {
  Rotating("app.log", nullptr);
  fake::LogOutput().createError = os::kErrorAccessDenied;
  ASSERT_TRUE(RedirectToRotatingLogs(gJava.Env));
  EXPECT_NE(Err().find("Internal error RC000018 making the pipe of the log file app.log"), std::string::npos)
      << Err();
  ASSERT_EQ(fakevm::Get().fileStreams.size(), 1u);
  EXPECT_EQ(fakevm::Get().fileStreams[0]->path, "app.log");
  EXPECT_EQ(fake::Threads().starts, 0);
}

TEST_F(LogStreams, ALogFileThatCantBeOpenedEndsTheRun) {
  Rotating("app.log", nullptr);
  fake::GetDisk().createFails.insert(kLog);
  EXPECT_FALSE(RedirectToRotatingLogs(gJava.Env));
  EXPECT_NE(Err().find("Error accessing file/directory: app.log"), std::string::npos) << Err();
  EXPECT_TRUE(fake::LogOutput().created.empty());
  EXPECT_TRUE(fakevm::Get().fileStreams.empty());
}

}  // namespace
}  // namespace corvid
