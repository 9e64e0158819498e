// The capture buffer's dropping rule, the pipe reader's line splitting, the
// VM message hook, and the service form of Java failure reports.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "base/catalogue.h"
#include "service/capture.h"
#include "service/hooks.h"
#include "tests/fakes/fake_console_screen.h"
#include "tests/fakes/fake_pipes.h"
#include "tests/fakes/fake_random.h"
#include "tests/fakes/fake_threads.h"
#include "tests/unit/service_test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;

// count lines of width characters each, the last one of each a line end.
std::string Lines(int count, int width, char fill = 'x') {
  std::string text;
  // The fill character moves on with each line and repeats after 20, so a test that drops the
  // wrong number of lines gets different text, not just a different length. The width includes the
  // line end and must be at least 1.
  for (int i = 0; i < count; ++i) text += std::string(width - 1, static_cast<char>(fill + i % 20)) + "\n";
  return text;
}

void Fill(const std::string& text) {
  // Taking the text empties the buffer, so what is appended next is all it holds. The text itself
  // must fit into 8191 characters.
  TakeCapturedOutput();
  AppendCapturedOutput(text.data(), static_cast<int>(text.size()));
}

// The hook takes a va_list, as the VM passes it, so this wrapper turns ordinary arguments into
// one.
jint CallHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const jint result = VfprintfHook(stderr, format, arguments);
  va_end(arguments);
  return result;
}

class CaptureTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The reason text for error 109, which the reader's failure report quotes. It ends in its own
    // line end, as Windows message texts do, and the expected reports below count on that.
    fake::Get().errorTexts[109] = "The pipe has been ended.\r\n";
  }
};

// The rule under test: if the stored text and a piece of n characters together exceed 8191, the
// text is cut after the first line end at index n - 1 or later, and emptied if there is none. With
// 8000 stored and n = 500 the search starts at 499, finds a line end right there and drops 500
// characters, although 309 would have been enough.
TEST_F(CaptureTest, AppendDropsWholeOldestLinesForRoom) {
  const std::string piece500 = std::string(499, 'p') + "\n";
  const std::string lines = Lines(80, 100);  // 8000 characters, line ends at 99, 199, ...
  // The only line end is at index 100, before the place where the search for n = 500 starts.
  std::string noEndAfter499 = std::string(100, 'a') + "\n" + std::string(7899, 'b');
  struct Case {
    const char* what;
    std::string before;
    std::string piece;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"room enough", "abc\n", "def", "abc\ndef"},
      {"8000 + 500 drops the five oldest lines", lines, piece500, lines.substr(500) + piece500},
      {"no line end from index n - 1 on empties the text", noEndAfter499, piece500, piece500},
      {"line end exactly at n - 1", std::string(499, 'a') + "\n" + std::string(7500, 'b'), piece500,
       std::string(7500, 'b') + piece500},
      {"exactly 8191 keeps everything", std::string(7690, 'a') + "\n", piece500,
       std::string(7690, 'a') + "\n" + piece500},
      {"8192 would be one too many", "z\n" + std::string(7690, 'a'), piece500, piece500},
      {"a line end before n - 1 doesn't count", "z\n" + std::string(498, 'a') + "\n" + std::string(7200, 'c'),
       piece500, std::string(7200, 'c') + piece500},
  };
  for (const Case& c : cases) {
    Fill(c.before);
    // The result is 1 even when older text had to go; the caller isn't told about the loss.
    EXPECT_EQ(AppendCapturedOutput(c.piece.data(), static_cast<int>(c.piece.size())), 1);
    const std::string after = TakeCapturedOutput();
    EXPECT_EQ(after.size(), c.after.size()) << c.what;
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_LE(after.size(), 8191u) << c.what;
  }
}

TEST_F(CaptureTest, AppendEchoesOnStandardErrorUnderTheServiceOnly) {
  AppendCapturedOutput("console\n", 8);
  EXPECT_EQ(fake::Get().standardError, "");
  // Switching the mode changes only the echo. Both pieces land in the same buffer, in the order
  // they were appended.
  gRunMode = RunMode::Service;
  AppendCapturedOutput("service\n", 8);
  EXPECT_EQ(fake::Get().standardError, "service\n");
  EXPECT_EQ(TakeCapturedOutput(), "console\nservice\n");
  EXPECT_EQ(TakeCapturedOutput(), "");
}

TEST_F(CaptureTest, ConcurrentAppendsKeepWholeLines) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      // Four writers produce about 139,000 characters, far more than the 8191 that fit, so appends
      // and the dropping of old lines keep running into each other.
      for (int i = 0; i < 2000; ++i) {
        const std::string line = "writer" + std::to_string(t) + " line " + std::to_string(i) + "\n";
        AppendCapturedOutput(line.data(), static_cast<int>(line.size()));
      }
    });
  }
  for (auto& w : writers) w.join();
  const std::string text = TakeCapturedOutput();
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 8191u);
  EXPECT_EQ(text.back(), '\n');
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // A line torn by another writer, or one cut in the middle by the dropping, would leave a
    // fragment at some line start that doesn't begin with this word.
    EXPECT_EQ(text.compare(start, 6, "writer"), 0) << text.substr(start, end - start);
    start = end + 1;
  }
}

TEST_F(CaptureTest, ReaderHandsUpCompleteLinesAndKeepsThePartOne) {
  gRunMode = RunMode::Service;
  auto& pipes = fake::Pipes();
  // Each entry feeds the fake's reads: text is data, std::nullopt a failed read and an empty
  // string the end of the stream. The first read brings 11 characters, of which 8 are complete
  // lines and 3 wait for the next read, hence 1024 - 3 = 1021.
  pipes.reads = {std::string("one\ntwo\nthr"), std::string("ee\n"), std::nullopt};
  // Set-up may already have entered the lock, so only the difference counts.
  const int entersBefore = fake::Threads().lockEnters;
  CaptureReaderThread(nullptr);
  // The first read asks for the whole buffer, the second for what the
  // waiting "thr" leaves free.
  EXPECT_EQ(pipes.readSizes, (std::vector<std::size_t>{1024, 1021, 1024}));
  EXPECT_EQ(fake::Get().standardError, "one\ntwo\nthree\n");
  // Three appends, each a line of its own, plus the final emptiness test.
  EXPECT_EQ(fake::Threads().lockEnters - entersBefore, 4);
  EXPECT_EQ(TakeCapturedOutput(), "one\ntwo\nthree\n");
  EXPECT_TRUE(fake::Get().events.empty());  // something was captured: no report
}

TEST_F(CaptureTest, ReaderHandsUpAFullBufferWithoutLineEndAsOnePiece) {
  gRunMode = RunMode::Service;
  const std::string full(1024, 'q');
  // The 1029 characters don't fit into one read of 1024. The first read fills the buffer without a
  // line end, so it has to be handed up whole, or the next read would have no room. The second
  // brings the last 5 characters and the third the end of the stream.
  fake::Pipes().reads = {full + "rest\n", std::string("")};
  CaptureReaderThread(nullptr);
  EXPECT_EQ(fake::Pipes().readSizes, (std::vector<std::size_t>{1024, 1024, 1024}));
  EXPECT_EQ(TakeCapturedOutput(), full + "rest\n");
}

TEST_F(CaptureTest, ReaderKeepsAnOpenLastLineWhenThePipeEnds) {
  fake::Pipes().reads = {std::string("done\nno end"), std::nullopt};
  CaptureReaderThread(nullptr);
  // The open line is appended when reading stops, though no line end ever arrived for it. Since
  // that leaves the capture filled, the failed read isn't reported either.
  EXPECT_EQ(TakeCapturedOutput(), "done\nno end");
  EXPECT_EQ(fake::Get().standardError, "");
}

TEST_F(CaptureTest, ReaderReportsAFailedReadOnlyWhenNothingWasCaptured) {
  fake::Pipes().reads = {std::nullopt};
  CaptureReaderThread(nullptr);
  // The console form of a report adds one more line end behind the one the reason text brings
  // along. The event form, in the later tests, doesn't.
  EXPECT_EQ(fake::Get().standardError, "Internal error RC0000050\n\nReason: The pipe has been ended.\r\n\n");

  fake::Get().standardError.clear();
  fake::Pipes().reads = {std::string("")};  // the end of the stream is no failure
  CaptureReaderThread(nullptr);
  EXPECT_EQ(fake::Get().standardError, "");
}

TEST_F(CaptureTest, CapturePipeIsNamedByProcessIdAndRandomPartAndClosedOnce) {
  fake::Get().processId = 31337;
  ASSERT_NE(CreateCapturePipe(), nullptr);
  // The process id stays readable in front; 16 bytes of the random source
  // make the name one that no other process can guess.
  const std::string name = "\\\\.\\pipe\\31337-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  EXPECT_EQ(fake::Pipes().created, std::vector<std::string>{name});
  EXPECT_EQ(CapturePipeNameText(), name);
  EXPECT_EQ(fake::Random().calls, 1);
  ASSERT_TRUE(StartCaptureReader());
  // Set only after the reader was started, and still read: under the fakes the reader does its
  // work while CloseCapturePipe waits for it. Output that is still in the pipe at closing time is
  // therefore kept.
  fake::Pipes().reads = {std::string("late line\n")};
  CloseCapturePipe();
  // The reader ran to its end before the pipe was freed.
  EXPECT_EQ(fake::Pipes().calls, (std::vector<std::string>{"flush", "close", "release"}));
  EXPECT_EQ(fake::Threads().finished, std::vector<int>{1});
  EXPECT_EQ(TakeCapturedOutput(), "late line\n");
  // A second close must find nothing left to do, or the same handle would be closed twice.
  CloseCapturePipe();
  EXPECT_EQ(fake::Pipes().calls.size(), 3u);
}

TEST_F(CaptureTest, NoRandomSourceMeansNoPipe) {
  fake::Random().error = 31;
  EXPECT_EQ(CreateCapturePipe(), nullptr);
  EXPECT_TRUE(fake::Pipes().created.empty());  // never a name that could be guessed
  // The error of the random source must reach the caller unchanged, so nothing on the way out may
  // overwrite it.
  EXPECT_EQ(os::LastError(), 31u);
  CloseCapturePipe();
  EXPECT_TRUE(fake::Pipes().calls.empty());
}

TEST_F(CaptureTest, VfprintfHookStoresTheMessageAtOnceWithCarriageReturns) {
  struct Case {
    const char* what;
    std::string message;
    jint result;
    std::string stored;
  };
  // The result counts the formatted message before carriage returns are added: 18 for the first
  // case, though 19 characters are stored. A message over 4095 characters is cut there and gives
  // -1.
  const std::vector<Case> cases = {
      {"plain", "GC(0) Pause Young\n", 18, "GC(0) Pause Young\r\n"},
      {"cut at 4095", std::string(5000, 'm'), -1, std::string(4095, 'm')},
      {"exactly 4095 is not cut", std::string(4095, 'm'), 4095, std::string(4095, 'm')},
      {"only line ends double", std::string(5000, '\n'), -1, [] {
         std::string s;
         for (int i = 0; i < 4095; ++i) s += "\r\n";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    TakeCapturedOutput();
    // The message goes in as an argument, not as the format, so the hook has to do real formatting
    // and a percent sign in the text would do no harm.
    EXPECT_EQ(CallHook("%s", c.message.c_str()), c.result) << c.what;
    EXPECT_EQ(TakeCapturedOutput(), c.stored) << c.what;
  }
  EXPECT_EQ(CallHook("%d%% of %s\n", 42, "heap"), 12);
  EXPECT_EQ(TakeCapturedOutput(), "42% of heap\r\n");
  // The message is stored without any pause on the VM's printing thread.
  EXPECT_TRUE(fake::Threads().sleeps.empty());
}

TEST_F(CaptureTest, JavaErrorUnderTheServiceCarriesTheCaptureAsDetails) {
  gRunMode = RunMode::Service;
  gServiceEventSource = reinterpret_cast<os::EventSource>(1);
  const std::string output = "Exception in thread \"main\" java.lang.Error: boom\r\n";
  AppendCapturedOutput(output.data(), static_cast<int>(output.size()));
  // The percent sign must come through as it is: the finished message may not be used as a format
  // again.
  ReportJavaErrorWithCapture("Error invoking method: 100% main(java/lang/String[])");
  ASSERT_EQ(fake::Get().events.size(), 1u);
  EXPECT_EQ(fake::Get().events[0].type, 1);
  EXPECT_EQ(fake::Get().events[0].id, kEventIdError);
  EXPECT_EQ(fake::Get().events[0].text,
            "Error invoking method: 100% main(java/lang/String[])\n\nDetails:\n" + output);
  // The report takes the capture with it. The second failure below therefore has no details and
  // doesn't show the same output twice.
  EXPECT_TRUE(CapturedOutputEmpty());

  ReportJavaErrorWithCapture("Second %s failure");
  EXPECT_EQ(fake::Get().events.back().text, "Second %s failure");
}

TEST_F(CaptureTest, FailureBeforeAnythingWasCapturedReportsTheReaderThenTheMessage) {
  gRunMode = RunMode::Service;
  gServiceEventSource = reinterpret_cast<os::EventSource>(1);
  ASSERT_NE(CreateCapturePipe(), nullptr);
  ASSERT_TRUE(StartCaptureReader());
  fake::Pipes().reads = {std::nullopt};  // the read fails once the pipe is closed
  // The report closes the pipe before it looks at the capture. That lets the reader run to its end
  // first, so its own report comes before the message.
  ReportJavaErrorWithCapture("Error locating class: app/Main");
  const auto texts = EventTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "E Internal error RC0000050\n\nReason: The pipe has been ended.\r\n");
  EXPECT_EQ(texts[1], "E Error locating class: app/Main");
}

class ConsoleDetailsTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    gRunMode = RunMode::Service;
    gServiceEventSource = reinterpret_cast<os::EventSource>(1);
    auto& screen = fake::ConsoleScreen();
    screen.width = 80;
    screen.height = 3;
    // The rows cover three cases: blanks at the end, which are cut, an empty row, which is left
    // out, and blanks at the start, which stay because they indent a stack trace.
    screen.rows = {"java.lang.Error: boom   ", "", "  at Main.main"};
  }
};

TEST_F(ConsoleDetailsTest, ScreenRowsBecomeTheDetailsAndTheScreenIsCleared) {
  ReportJavaErrorFromConsole("Error invoking method: main");
  EXPECT_EQ(EventTexts(), std::vector<std::string>{
                              "E Error invoking method: main\n\nDetails:\njava.lang.Error: boom\r\n  at Main.main"});
  // Both fills cover the whole screen, 80 * 3 = 240 cells, so that a later report doesn't pick up
  // the same rows again.
  EXPECT_EQ(fake::ConsoleScreen().clears, (std::vector<std::string>{"blank 240", "attributes 7 240"}));
}

TEST_F(ConsoleDetailsTest, ScreenIsReadInChunksAndRowsAreCutAt255) {
  auto& screen = fake::ConsoleScreen();
  screen.width = 300;
  // The last read is shorter because 70 - 27 - 27 leaves only 16 rows.
  screen.height = 70;
  screen.rows = {std::string(300, 'w')};
  ReportJavaErrorFromConsole("m");
  // 32767 / 300 / 4 = 27 rows per read.
  EXPECT_EQ(screen.reads, (std::vector<std::pair<int, int>>{{0, 27}, {27, 27}, {54, 16}}));
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"E m\n\nDetails:\n" + std::string(255, 'w')});
}

TEST_F(ConsoleDetailsTest, BlankScreenReportsTheMessageAlone) {
  fake::ConsoleScreen().rows.clear();
  ReportJavaErrorFromConsole("m");
  // Without any text on the screen the heading for the details is left out as well.
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"E m"});
}

TEST_F(ConsoleDetailsTest, ConsoleFailuresAreReportedInsteadOrAfter) {
  struct Case {
    const char* what;
    void (*arrange)();
    std::vector<std::string> prefixes;
  };
  // A failure before the text is known replaces the report, so the message "m" is lost in the
  // first two cases. A failure while clearing comes after the report has gone out and adds a
  // second event.
  const std::vector<Case> cases = {
      {"info", [] { fake::ConsoleScreen().infoFails = true; }, {"E Internal error RC0000042\n"}},
      {"read", [] { fake::ConsoleScreen().failingRead = 0; }, {"E Internal error RC0000023\n"}},
      {"blank", [] { fake::ConsoleScreen().blankFails = true; }, {"E m\n\nDetails:\n", "E Internal error RC0000030\n"}},
      {"attributes", [] { fake::ConsoleScreen().attributesFail = true; },
       {"E m\n\nDetails:\n", "E Internal error RC0000031\n"}},
  };
  for (const Case& c : cases) {
    // Resets the fakes, so a failure switched on by one case doesn't leak into the next.
    SetUp();
    c.arrange();
    ReportJavaErrorFromConsole("m");
    const auto texts = EventTexts();
    ASSERT_EQ(texts.size(), c.prefixes.size()) << c.what;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Searching backwards from position 0 can only match at the start, so this tests the prefix
      // and leaves the system's reason text open.
      EXPECT_EQ(texts[i].rfind(c.prefixes[i], 0), 0u) << c.what << ": " << texts[i];
    }
  }
}

}  // namespace
}  // namespace corvid
