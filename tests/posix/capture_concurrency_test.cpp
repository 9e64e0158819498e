// The capture buffer under real threads: the pipe reader and the VM's own
// threads (through the message hook) append while a failure report takes
// the text. Every taken text must be whole lines, in each writer's order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "os/threads.h"
#include "service/capture.h"
#include "service/hooks.h"

namespace {

constexpr int kLinesPerWriter = 3000;
constexpr int kWriters = 4;

struct Shared {
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::string> taken;
};

struct Writer {
  Shared* shared;
  int id;
  bool throughHook;
};

jint CallHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const jint result = corvid::VfprintfHook(nullptr, format, arguments);
  va_end(arguments);
  return result;
}

void WriteLines(void* parameter) {
  auto* writer = static_cast<Writer*>(parameter);
  for (int n = 0; n < kLinesPerWriter; ++n) {
    if (writer->throughHook) {
      CallHook("W%d:%d:[gc] Pause Young (Normal) 24M->3M(256M) %d.%03dms\n", writer->id, n, n % 7, n % 1000);
    } else {
      char line[128];
      const int length = std::snprintf(line, sizeof line, "W%d:%d:application output line %d\n", writer->id, n, n);
      corvid::AppendCapturedOutput(line, length);
    }
  }
  writer->shared->writersLeft.fetch_sub(1);
}

void TakeUntilDone(void* parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  while (shared->writersLeft.load() > 0) {
    shared->taken.push_back(corvid::TakeCapturedOutput());
    os::SleepMilliseconds(1);
  }
  shared->taken.push_back(corvid::TakeCapturedOutput());
}

TEST(CaptureConcurrency, TakenTextIsWholeLinesInEachWritersOrder) {
  corvid::ResetCapture();
  Shared shared;
  std::vector<Writer> writers;
  for (int i = 0; i < kWriters; ++i) writers.push_back(Writer{&shared, i, i % 2 == 1});
  os::Thread taker;
  ASSERT_TRUE(os::StartThread(TakeUntilDone, &shared, &taker));
  std::vector<os::Thread> threads(kWriters);
  for (int i = 0; i < kWriters; ++i) ASSERT_TRUE(os::StartThread(WriteLines, &writers[i], &threads[i]));
  for (auto& thread : threads) os::WaitForThread(thread.Get());
  os::WaitForThread(taker.Get());

  std::map<int, int> lastSeen;
  std::size_t lines = 0;
  for (const std::string& text : shared.taken) {
    ASSERT_LE(text.size(), corvid::kCaptureBytes - 1);
    if (text.empty()) continue;
    ASSERT_EQ(text.back(), '\n') << "a taken text ends inside a line";
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      int id = -1, n = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "W%d:%d:", &id, &n), 2) << "a torn line: " << line;
      ASSERT_GE(id, 0);
      ASSERT_LT(id, kWriters);
      // The hook writes "\r\n"; lines appended directly have none.
      ASSERT_EQ(!line.empty() && line.back() == '\r', writers[id].throughHook) << line;
      auto seen = lastSeen.find(id);
      if (seen != lastSeen.end()) {
        ASSERT_GT(n, seen->second) << "writer " << id << " out of order";
      }
      lastSeen[id] = n;
      ++lines;
    }
  }
  EXPECT_GT(lines, 0u);
}

}  // namespace
