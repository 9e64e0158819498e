// A rotating log file: when to start a new file (by size or by the local
// date), the names of the older files and how many stay, and what happens
// when the disk is full or a name is held. Written to by one thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/files.h"

namespace corvid {

struct LogRotation {
  std::uint64_t maxBytes = 0;  // 0: no limit by size
  bool daily = false;          // a new file for each local day with output
  int keepFiles = 5;           // older files kept: NAME.1 (newest) … NAME.keepFiles
  bool On() const { return maxBytes > 0 || daily; }
};

// LogRotateBytes, LogRotateDaily and LogKeepFiles; a negative count is 0.
LogRotation ConfiguredLogRotation();

// The local wall clock in seconds (os::ReadLocalClockSeconds unless a test
// gives another).
using LogClock = std::int64_t (*)();

// Output that can't be written yet (a full disk, no file) waits in memory up
// to this much; more is dropped and counted.
constexpr std::size_t kLogBacklogBytes = 1 << 20;
// A refused rename or a file that can't be made is tried again after this.
constexpr std::int64_t kLogRetrySeconds = 1;

class RotatingLog {
 public:
  RotatingLog(std::string path, LogRotation rotation, LogClock clock);
  RotatingLog(const RotatingLog&) = delete;
  RotatingLog& operator=(const RotatingLog&) = delete;

  // The start of a run: a non-empty file of an earlier run becomes NAME.1,
  // and NAME is a new file. When the rename is refused, or another process
  // still writes the file (os::TryMarkLogFileAlone), the file is appended
  // to. No rotation moves a file that another process writes, nor replaces
  // the oldest kept file while one does. False (last error set) when NAME can't be opened at all.
  bool Open();
  // The stream's next bytes, in order. Never waits for the disk. The start
  // of a line that has no end yet may wait for it (or for Retry).
  void Write(const char* data, std::size_t size);
  // Time has passed without output: writes what waits, if it can now.
  void Retry();
  // The last attempt to write what waits, then the file is closed.
  void Close();

  // Kept in memory, not yet in the file.
  std::size_t Waiting() const { return pending_.size(); }
  std::uint64_t DroppedBytes() const { return droppedTotal_; }

 private:
  struct Step {
    std::size_t bytes;
    bool rotateAfter;
  };
  Step PlanStep(bool mayRotate, bool holdOpenLine) const;
  void Pump(bool holdOpenLine);
  bool Rotate(std::int64_t now);
  bool ShiftOlderFiles();
  bool OldestKeptIsFree() const;
  bool ReopenCurrent(std::int64_t now);
  void NoteWritten(const char* data, std::size_t size);
  void Drop(std::size_t bytes);
  std::string NumberedName(int index) const;

  std::string path_;
  LogRotation rotation_;
  LogClock clock_;
  os::File file_;
  std::uint64_t size_ = 0;       // bytes in the current file
  std::uint64_t lineInFile_ = 0;  // bytes of the open line in the current file
  bool atLineStart_ = true;      // the bytes written so far end a line
  std::int64_t fileDay_ = 0;
  std::int64_t now_ = 0;
  std::int64_t nextAttempt_ = 0;  // of a refused rotation or reopening
  bool rotationDue_ = false;
  std::string pending_;
  bool pendingEndsLine_ = true;
  bool droppedEndsLine_ = true;
  std::uint64_t dropped_ = 0;  // since the last mark in the file
  std::uint64_t droppedTotal_ = 0;
  bool writeFailureReported_ = false;
  bool rotationFailureReported_ = false;
};

}  // namespace corvid
