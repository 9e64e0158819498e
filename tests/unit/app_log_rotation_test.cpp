#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/log_rotation.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"
#include "tests/unit/test_support.h"

namespace corvid {
namespace {

constexpr const char* kLog = "C:\\app\\app.log";

// The clock is a plain function, so its time lives in this global. fake::ResetMachine does not
// touch it: a test that has moved the time and starts over must set it back itself.
std::int64_t gNow = 0;
std::int64_t TestClock() { return gNow; }

// 2026-12-20 23:59:00 as local seconds since 1970.
constexpr std::int64_t kBeforeMidnight = 1797811140;

class LogRotationTest : public testing::LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    testing::UseShippedSlots();
    LoadConfiguration();
    gNow = kBeforeMidnight;
  }

  static fake::Disk& disk() { return fake::GetDisk(); }
  static bool Exists(const std::string& path) { return disk().files.count(path) != 0; }
  static std::string Data(const std::string& path) { return Exists(path) ? disk().files[path].data : "<none>"; }
  // The files from the oldest to the current one, as a reader would join them.
  static std::vector<std::string> Files(int keep) {
    std::vector<std::string> files;
    // Higher numbers are older, so counting down gives the order of writing. A missing number is
    // skipped without a trace; tests that care about a gap look at the names themselves.
    for (int i = keep; i >= 1; --i) {
      const std::string name = std::string(kLog) + "." + std::to_string(i);
      if (Exists(name)) files.push_back(Data(name));
    }
    files.push_back(Data(kLog));
    return files;
  }
  static std::string Joined(int keep) {
    std::string all;
    for (const std::string& file : Files(keep)) all += file;
    return all;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

LogRotation BySize(std::uint64_t max, int keep) {
  LogRotation rotation;
  rotation.maxBytes = max;
  rotation.keepFiles = keep;
  return rotation;
}

TEST_F(LogRotationTest, SizeDecidesWhereFilesStartAndLinesStayWhole) {
  // The limit is 10 bytes. In "a line in parts", "aa\n" and "bbbbb" make 8 and would fit, but the
  // unfinished line is held; complete it has 9 bytes, and 3 + 9 = 12 sends it to the next file.
  // With an idle call between, its first part is already on disk, so that file grows to 12 bytes
  // rather than split the line. "bbb" after 9 bytes makes 12 at once, so that line moves before
  // its end is known. A line longer than 10 by itself is cut.
  const struct {
    const char* name;
    std::vector<std::string> writes;  // in order, as the pipe hands them over; "": idle
    std::vector<std::string> files;   // oldest first, the current one last
  } cases[] = {
      {"lines that fit stay in one file", {"aaaa\n", "bbbb\n"}, {"aaaa\nbbbb\n"}},
      {"exactly full is still one file", {"aaaa\nbbbb\n"}, {"aaaa\nbbbb\n"}},
      {"a line that would pass the limit begins the next file", {"aaaa\nbbbb\nc\n"}, {"aaaa\nbbbb\n", "c\n"}},
      {"several rotations in one read", {"aaaaaaa\nbbbbbbb\nccccccc\n"}, {"aaaaaaa\n", "bbbbbbb\n", "ccccccc\n"}},
      {"a line in parts is placed as a whole", {"aa\nbbbbb", "bbb\ncc\n"}, {"aa\n", "bbbbbbbb\n", "cc\n"}},
      {"a line written in part (idle between) ends where it began",
       {"aa\nbbbbb", "", "bbb\ncc\n"},
       {"aa\nbbbbbbbb\n", "cc\n"}},
      {"the known part of a line decides", {"aaaaaaaa\nbbb", "b\n"}, {"aaaaaaaa\n", "bbbb\n"}},
      {"a line longer than a file is cut at the limit",
       {"x\n", "0123456789abcdefghij\n", "y\n"},
       {"x\n", "0123456789", "abcdefghij", "\ny\n"}},
      {"output without any line end", {"0123456789012345"}, {"0123456789", "012345"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::ResetMachine();
    // Nine kept files are more than any case produces, so nothing is discarded and Files shows all
    // the output.
    RotatingLog log(kLog, BySize(10, 9), TestClock);
    ASSERT_TRUE(log.Open());
    for (const std::string& w : c.writes) {
      if (w.empty()) {
        log.Retry();
      } else {
        log.Write(w.data(), w.size());
      }
    }
    log.Close();
    EXPECT_EQ(Files(9), c.files);
    EXPECT_EQ(disk().openHandles, 0);
  }
}

TEST_F(LogRotationTest, KeepsTheNewestFilesUnderNumberedNames) {
  const struct {
    int keep;
    std::vector<std::string> present;  // app.log.1 … in order
  } cases[] = {{3, {"line 6\n", "line 5\n", "line 4\n"}}, {1, {"line 6\n"}}, {0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    fake::ResetMachine();
    // Each line has 7 bytes and the limit is 8, so every write after the first rotates: seven
    // lines, six rotations. With keep at 0 the full file's content is given up at each rotation.
    RotatingLog log(kLog, BySize(8, c.keep), TestClock);
    ASSERT_TRUE(log.Open());
    for (int i = 1; i <= 7; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      log.Write(line.data(), line.size());
    }
    log.Close();
    EXPECT_EQ(Data(kLog), "line 7\n");
    std::vector<std::string> present;
    // Runs to the first missing number instead of stopping at keep, so one file too many shows up
    // as a mismatch.
    for (int i = 1; Exists(std::string(kLog) + "." + std::to_string(i)); ++i) {
      present.push_back(Data(std::string(kLog) + "." + std::to_string(i)));
    }
    EXPECT_EQ(present, c.present);
  }
}

TEST_F(LogRotationTest, AStartMovesTheEarlierRunsFileAside) {
  fake::PutFile(kLog, "earlier run\n");
  fake::PutFile(std::string(kLog) + ".1", "older run\n");
  RotatingLog log(kLog, BySize(100, 5), TestClock);
  // Open itself moves the files, though 12 bytes are far below the limit of 100: .1 becomes .2 and
  // app.log becomes .1, so a run never appends to an earlier one's output.
  ASSERT_TRUE(log.Open());
  log.Write("new\n", 4);
  log.Close();
  EXPECT_EQ(Files(5), (std::vector<std::string>{"older run\n", "earlier run\n", "new\n"}));

  // An empty file is not worth a name of its own.
  fake::ResetMachine();
  fake::PutFile(kLog, "");
  RotatingLog empty(kLog, BySize(100, 5), TestClock);
  ASSERT_TRUE(empty.Open());
  empty.Close();
  EXPECT_FALSE(Exists(std::string(kLog) + ".1"));

  // No file at all can be made: the caller reports and the run ends.
  fake::ResetMachine();
  disk().createFails.insert(kLog);
  RotatingLog refused(kLog, BySize(100, 5), TestClock);
  EXPECT_FALSE(refused.Open());
}

TEST_F(LogRotationTest, DailyStartsAFileForEachLocalDayWithOutput) {
  LogRotation daily;
  daily.daily = true;
  RotatingLog log(kLog, daily, TestClock);
  ASSERT_TRUE(log.Open());
  log.Write("evening\nhalf a ", 15);
  gNow += 90;  // 00:00:30 of the next day
  log.Write("line\n", 5);  // the line that began before midnight ends there
  log.Write("morning\n", 8);
  gNow += 3600;
  log.Write("later\n", 6);  // the same day: same file
  gNow += 2 * 86400;  // two quiet days: one new file, not three
  log.Write("days on\n", 8);
  log.Close();
  EXPECT_EQ(Files(5), (std::vector<std::string>{"evening\nhalf a line\n", "morning\nlater\n", "days on\n"}));

  // A new day with an empty file needs no new file.
  fake::ResetMachine();
  gNow = kBeforeMidnight;
  RotatingLog quiet(kLog, daily, TestClock);
  ASSERT_TRUE(quiet.Open());
  // 23:59:00 plus 120 seconds is 00:01:00 of the next day, with nothing written yet.
  gNow += 120;
  quiet.Write("first\n", 6);
  quiet.Close();
  EXPECT_EQ(Files(5), (std::vector<std::string>{"first\n"}));
}

TEST_F(LogRotationTest, AFullDiskIsReportedOnceAndWrittenLaterWithoutLoss) {
  RotatingLog log(kLog, BySize(20, 5), TestClock);
  ASSERT_TRUE(log.Open());
  log.Write("one\n", 4);
  // Less than one 7-byte line, so none of the ten lines can be written whole until space returns.
  disk().freeBytes = 2;
  std::string expected = "one\n";
  for (int i = 0; i < 10; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    expected += line;
    log.Write(line.data(), line.size());  // returns at once: the bytes wait
  }
  EXPECT_GT(log.Waiting(), 0u);
  EXPECT_EQ(Count(fake::Get().standardError, "Error writing to file/directory: C:\\app\\app.log"), 1)
      << fake::Get().standardError;
  log.Retry();  // still full: nothing changes, no second report
  EXPECT_EQ(Count(fake::Get().standardError, "Error writing"), 1);

  disk().freeBytes = 1 << 20;  // space returns
  log.Retry();
  EXPECT_EQ(log.Waiting(), 0u);
  // No file has aged out, so every byte can be compared: 4 + 7 + 7 = 18 bytes fill the first file,
  // then two lines (14) go in each of four more, five files in all.
  EXPECT_EQ(Joined(5), expected);
  for (const std::string& file : Files(5)) EXPECT_LE(file.size(), 20u) << file;
  log.Close();
}

TEST_F(LogRotationTest, OutputBeyondWhatMemoryKeepsIsCountedAndMarked) {
  // The note ends its line as the system's text files do.
  for (const char* lineBreak : {"\r\n", "\n"}) {
    SetUp();
    fake::Get().lineBreak = lineBreak;
    RotatingLog log(kLog, LogRotation{0, true, 5}, TestClock);
    ASSERT_TRUE(log.Open());
    disk().freeBytes = 0;
    const std::string block(64 * 1024 - 101, 'x');
    std::size_t accepted = 0;
    for (int i = 0; i < 20; ++i) {
      const std::string piece = block + "\n";
      log.Write(piece.data(), piece.size());
      if (log.DroppedBytes() == 0) accepted += piece.size();
    }
    EXPECT_LE(log.Waiting(), kLogBacklogBytes);
    EXPECT_EQ(log.DroppedBytes(), 20 * block.size() + 20 - accepted);
    // Room for this is left, but the loss goes on until all that waits is
    // written: one gap, not many.
    log.Write("small\n", 6);
    EXPECT_EQ(log.DroppedBytes(), 20 * block.size() + 20 - accepted + 6);
    disk().freeBytes = 1ULL << 30;
    log.Write("after\n", 6);
    log.Close();
    const std::string written = Data(kLog);
    EXPECT_EQ(written.size(), accepted + 6 + std::string("[" + std::to_string(log.DroppedBytes()) +
                                                         " bytes of output lost: the log file could not be written]" +
                                                         lineBreak)
                                                  .size());
    EXPECT_NE(written.find("\n[" + std::to_string(log.DroppedBytes()) + " bytes of output lost"), std::string::npos);
    EXPECT_EQ(Count(written, "bytes of output lost"), 1);
    EXPECT_NE(written.find(std::string("could not be written]") + lineBreak + "after\n"), std::string::npos);
    EXPECT_EQ(written.substr(written.size() - 6), "after\n") << lineBreak;
  }
}

TEST_F(LogRotationTest, WhatIsDroppedIsWholeLines) {
  RotatingLog log(kLog, LogRotation{0, true, 5}, TestClock);
  ASSERT_TRUE(log.Open());
  disk().freeBytes = 0;
  // Reads of the pipe end anywhere in a line.
  std::string stream;
  for (int i = 0; i < 300000; ++i) stream += "line " + std::to_string(100000 + i) + "\n";  // 12 bytes
  // 50003 is 12 * 4166 + 11, so each chunk ends one byte earlier within a line than the one
  // before, and twelve chunks in a row cover every position.
  for (std::size_t at = 0; at < stream.size(); at += 50003) {
    // Space returns with the chunk at 36 * 50003 = 1800108, just past half of the 3600000 bytes,
    // so the same stream shows both the loss and the recovery.
    if (at > stream.size() / 2) disk().freeBytes = 1ULL << 30;
    const std::size_t n = std::min<std::size_t>(50003, stream.size() - at);
    log.Write(stream.data() + at, n);
  }
  log.Close();
  ASSERT_GT(log.DroppedBytes(), 0u);
  const std::string written = Data(kLog);
  int marks = 0;
  int gaps = 0;
  bool afterMark = false;
  // One below the first number, 100000, so lines lost at the very start would count as a gap too.
  int previous = 99999;
  std::size_t start = 0;
  while (start < written.size()) {
    const std::size_t end = written.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = written.substr(start, end - start);
    start = end + 1;
    if (line.rfind("[", 0) == 0) {
      ++marks;
      afterMark = true;
      EXPECT_EQ(line, "[" + std::to_string(log.DroppedBytes()) +
                          " bytes of output lost: the log file could not be written]\r");
      continue;
    }
    ASSERT_EQ(line.size(), 11u) << line;  // whole: no line was cut
    const int number = std::stoi(line.substr(5));
    if (number != previous + 1) {
      // Lines are missing only where the mark stands.
      EXPECT_TRUE(afterMark) << number;
      ++gaps;
    }
    // Cleared after each data line, so the mark excuses a jump only in the line directly after it.
    afterMark = false;
    previous = number;
  }
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(previous, 399999);
}

TEST_F(LogRotationTest, AHeldNameKeepsTheCurrentFileAndIsTriedAgainLater) {
  RotatingLog log(kLog, BySize(10, 3), TestClock);
  ASSERT_TRUE(log.Open());
  log.Write("aaaaaaaa\n", 9);
  disk().files[kLog].heldOpen = true;  // a reader without delete sharing
  // 9 + 9 = 18 bytes would pass the limit of 10, so a rotation is due, but the held file can't be
  // renamed. Keeping the output whole goes before keeping the limit.
  log.Write("bbbbbbbb\n", 9);           // rotation refused: written on
  log.Write("cccccccc\n", 9);           // within the retry time: not tried again
  EXPECT_EQ(Data(kLog), "aaaaaaaa\nbbbbbbbb\ncccccccc\n");
  EXPECT_FALSE(Exists(std::string(kLog) + ".1"));
  EXPECT_EQ(Count(fake::Get().standardError, "Internal error RC000017 rotating the log file C:\\app\\app.log"), 1)
      << fake::Get().standardError;
  const auto renames = [] {
    int n = 0;
    for (const std::string& entry : disk().journal) n += entry.rfind("rename ", 0) == 0;
    return n;
  };
  const int before = renames();

  gNow += kLogRetrySeconds;  // still held: one more try, no second report
  log.Write("dddddddd\n", 9);
  EXPECT_EQ(Count(fake::Get().standardError, "RC000017"), 1);

  disk().files[kLog].heldOpen = false;
  gNow += kLogRetrySeconds;
  log.Write("eeeeeeee\n", 9);
  log.Close();
  // The try at the "dddddddd" line is refused and adds no rename to the journal; the one extra
  // entry is the move of app.log to .1 once the name is free.
  EXPECT_EQ(renames(), before + 1);
  EXPECT_EQ(Files(3), (std::vector<std::string>{"aaaaaaaa\nbbbbbbbb\ncccccccc\ndddddddd\n", "eeeeeeee\n"}));
}

TEST_F(LogRotationTest, AHeldOlderFileCostsNoOtherFile) {
  fake::PutFile(std::string(kLog) + ".2", "two\n");
  RotatingLog log(kLog, BySize(4, 3), TestClock);
  ASSERT_TRUE(log.Open());
  log.Write("aaa\n", 4);
  log.Write("bbb\n", 4);  // app.log -> .1 (free): nothing else moves
  EXPECT_EQ(Data(std::string(kLog) + ".1"), "aaa\n");
  EXPECT_EQ(Data(std::string(kLog) + ".2"), "two\n");
  disk().files[std::string(kLog) + ".1"].heldOpen = true;
  // The shift starts at the highest number, so .2 has already become .3 when .1 refuses. That
  // leaves .2 unused, and nothing is overwritten.
  log.Write("ccc\n", 4);  // .1 can't move up: app.log goes on
  log.Close();
  EXPECT_EQ(Data(kLog), "bbb\nccc\n");
  EXPECT_EQ(Data(std::string(kLog) + ".1"), "aaa\n");
  EXPECT_EQ(Data(std::string(kLog) + ".3"), "two\n");
}

// Another process that writes a file (its mark stands as a shared lock of
// another process) keeps it in place, without a report, until it lets go.
TEST_F(LogRotationTest, AFileAnotherProcessWritesIsNeverMovedOrDropped) {
  const std::string one = std::string(kLog) + ".1";
  const std::string two = std::string(kLog) + ".2";
  const struct {
    const char* name;
    std::string markedByOther;
  } cases[] = {{"the current file", kLog}, {"the oldest kept file", two}};
  for (const auto& c : cases) {
    SetUp();
    fake::ResetMachine();
    fake::PutFile(kLog, "earlier\n");
    fake::PutFile(one, "one\n");
    fake::PutFile(two, "two\n");
    disk().files[c.markedByOther].sharedLocksOfOthers = 1;
    RotatingLog log(kLog, BySize(10, 2), TestClock);
    ASSERT_TRUE(log.Open()) << c.name;
    log.Write("aaaa\n", 5);       // appended: the start moved nothing
    log.Write("bbbbbbbb\n", 9);   // past the limit, still in place
    EXPECT_EQ(Files(2), (std::vector<std::string>{"two\n", "one\n", "earlier\naaaa\nbbbbbbbb\n"})) << c.name;
    EXPECT_EQ(fake::Get().standardError, "") << c.name;

    disk().files[c.markedByOther].sharedLocksOfOthers = 0;  // the other process has ended
    gNow += kLogRetrySeconds;
    log.Write("cc\n", 3);
    log.Close();
    EXPECT_EQ(Files(2), (std::vector<std::string>{"one\n", "earlier\naaaa\nbbbbbbbb\n", "cc\n"})) << c.name;
    TearDown();
  }
}

TEST(LogRotationSlots, ShippedValuesRotateNothing) {
  fake::ResetMachine();
  testing::UseShippedSlots();
  LoadConfiguration();
  EXPECT_FALSE(ConfiguredLogRotation().On());
  EXPECT_EQ(ConfiguredLogRotation().keepFiles, 5);
  // Negative values act as 0: no limit by size, and no older files kept. Slot changes are followed
  // by LoadConfiguration before the settings are read.
  testing::SetSlot("LogRotateBytes", "-5");
  testing::SetSlot("LogKeepFiles", "-1");
  LoadConfiguration();
  EXPECT_FALSE(ConfiguredLogRotation().On());
  EXPECT_EQ(ConfiguredLogRotation().keepFiles, 0);
  // The day alone is enough to turn rotation on, with the size slot still at -5.
  testing::SetSlot("LogRotateDaily", "1");
  LoadConfiguration();
  EXPECT_TRUE(ConfiguredLogRotation().On());
  fake::ResetMachine();
}

}  // namespace
}  // namespace corvid
