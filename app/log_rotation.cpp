#include "app/log_rotation.h"

#include <algorithm>
#include <cstring>

#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "os/error.h"
#include "os/log_output.h"
#include "os/platform.h"
#include "os/process.h"

namespace corvid {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t DayOf(std::int64_t seconds) {
  return seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

}  // namespace

LogRotation ConfiguredLogRotation() {
  LogRotation rotation;
  rotation.maxBytes = gConfig.LogRotateBytes > 0 ? static_cast<std::uint64_t>(gConfig.LogRotateBytes) : 0;
  rotation.daily = gConfig.LogRotateDaily;
  rotation.keepFiles = std::max<std::int32_t>(gConfig.LogKeepFiles, 0);
  return rotation;
}

RotatingLog::RotatingLog(std::string path, LogRotation rotation, LogClock clock)
    : path_(std::move(path)), rotation_(rotation), clock_(clock != nullptr ? clock : os::ReadLocalClockSeconds) {}

std::string RotatingLog::NumberedName(int index) const { return path_ + "." + std::to_string(index); }

bool RotatingLog::Open() {
  now_ = clock_();
  std::uint64_t size = 0;
  file_ = os::OpenLogFileForAppend(path_, size);
  if (!file_) return false;
  size_ = size;
  fileDay_ = DayOf(now_);
  if (size_ > 0) {
    Rotate(now_);  // another instance that writes the file keeps it: this run appends
  } else {
    os::MarkLogFileInUse(file_);
  }
  if (!file_) return false;
  return true;
}

bool RotatingLog::OldestKeptIsFree() const {
  const int keep = rotation_.keepFiles;
  if (keep <= 0) return true;
  for (int i = 1; i <= keep; ++i) {
    if (!os::PathExists(NumberedName(i))) return true;  // nothing is replaced
  }
  std::uint64_t size = 0;
  const os::File oldest = os::OpenLogFileForAppend(NumberedName(keep), size);
  return !oldest || os::TryMarkLogFileAlone(oldest);
}

bool RotatingLog::ShiftOlderFiles() {
  const int keep = rotation_.keepFiles;
  if (keep <= 0) return true;
  // Only the files below the first free number move up, so a name that is
  // missing (or was held at an earlier try) costs no old file.
  int free = keep;
  for (int i = 1; i <= keep; ++i) {
    if (!os::PathExists(NumberedName(i))) {
      free = i;
      break;
    }
  }
  for (int i = free - 1; i >= 1; --i) {
    if (!os::RenameReplacing(NumberedName(i), NumberedName(i + 1))) return false;
  }
  return true;
}

bool RotatingLog::ReopenCurrent(std::int64_t now) {
  std::uint64_t size = 0;
  file_ = os::OpenLogFileForAppend(path_, size);
  if (!file_) {
    nextAttempt_ = now + kLogRetrySeconds;
    if (!writeFailureReported_) {
      writeFailureReported_ = true;
      ReportInternalError(gConfig.MsgWriteError, path_.c_str());
    }
    return false;
  }
  os::MarkLogFileInUse(file_);
  if (size == 0) fileDay_ = DayOf(now);
  size_ = size;
  lineInFile_ = 0;
  return true;
}

bool RotatingLog::Rotate(std::int64_t now) {
  if (now < nextAttempt_) return false;
  // A file that another process writes (another instance's log, the oldest
  // kept file that such a process still holds) stays where it is: its
  // writer's lines would go with it. The rotation waits and this process
  // writes on, into the file they share.
  if (!os::TryMarkLogFileAlone(file_) || !OldestKeptIsFree()) {
    os::MarkLogFileInUse(file_);
    nextAttempt_ = now + kLogRetrySeconds;
    return false;
  }
  // Closed first: Windows renames no file that this process holds.
  file_.Reset();
  bool moved = ShiftOlderFiles();
  if (moved) moved = rotation_.keepFiles > 0 ? os::RenameReplacing(path_, NumberedName(1)) : os::RemoveFile(path_);
  if (!moved) {
    // A reader holds a name: the current file goes on and the rename waits.
    const os::ErrorCode error = os::LastError();
    nextAttempt_ = now + kLogRetrySeconds;
    if (!rotationFailureReported_) {
      rotationFailureReported_ = true;
      os::SetLastError(error);
      ReportInternalError(rc::kLogRotation, path_.c_str());
    }
    ReopenCurrent(now);
    return false;
  }
  size_ = 0;
  lineInFile_ = 0;
  fileDay_ = DayOf(now);
  return ReopenCurrent(now);
}

// The bytes of pending_ that go into the current file before the next
// rotation: a new file starts before a line that would take the file past
// the limit, or before the first line of a new day (never inside a line),
// and a line longer than the limit is cut into pieces of the limit. With
// holdOpenLine the start of a line whose end hasn't come yet waits, so that
// the whole line decides.
RotatingLog::Step RotatingLog::PlanStep(bool mayRotate, bool holdOpenLine) const {
  const std::uint64_t max = rotation_.maxBytes;
  const std::size_t n = pending_.size();
  const bool bySize = mayRotate && max > 0;
  const bool byDay = mayRotate && rotationDue_;
  if (!bySize && !byDay) return {n, false};
  const char* data = pending_.data();
  std::uint64_t size = size_;
  std::uint64_t line = lineInFile_;
  bool start = atLineStart_;
  std::size_t pos = 0;
  while (pos < n) {
    const void* newline = std::memchr(data + pos, '\n', n - pos);
    const std::size_t end = newline != nullptr ? static_cast<const char*>(newline) - data + 1 : n;
    const std::uint64_t take = end - pos;
    if (start) {
      if (size > 0 && (byDay || (bySize && size + take > max))) return {pos, true};
      if (holdOpenLine && bySize && newline == nullptr && size + take <= max) return {pos, false};
      line = 0;
    }
    if (bySize && line + take > max) return {pos + static_cast<std::size_t>(line < max ? max - line : 0), true};
    pos = end;
    size += take;
    line += take;
    start = newline != nullptr;
  }
  return {n, false};
}

void RotatingLog::NoteWritten(const char* data, std::size_t size) {
  if (size == 0) return;
  size_ += size;
  std::size_t last = size;
  while (last > 0 && data[last - 1] != '\n') --last;
  lineInFile_ = last > 0 ? size - last : lineInFile_ + size;
  atLineStart_ = data[size - 1] == '\n';
}

void RotatingLog::Pump(bool holdOpenLine) {
  now_ = clock_();
  if (rotation_.daily && DayOf(now_) != fileDay_) rotationDue_ = true;
  while (!pending_.empty()) {
    if (!file_ && (now_ < nextAttempt_ || !ReopenCurrent(now_))) return;
    // A new day with an empty file needs no new file.
    if (rotationDue_ && size_ == 0) {
      fileDay_ = DayOf(now_);
      rotationDue_ = false;
    }
    const Step step = PlanStep(now_ >= nextAttempt_, holdOpenLine);
    if (step.bytes == 0 && !step.rotateAfter) return;  // an open line waits for its end
    if (step.bytes > 0) {
      std::uint32_t written = 0;
      bool ok = os::WriteToFile(file_, reinterpret_cast<const std::uint8_t*>(pending_.data()),
                                static_cast<std::uint32_t>(step.bytes), written);
      if (ok && written < step.bytes) {
        ok = false;
        os::SetLastError(os::kErrorDiskFull);
      }
      NoteWritten(pending_.data(), written);
      pending_.erase(0, written);
      if (!ok) {
        // The rest waits in memory; the application writes on.
        if (!writeFailureReported_) {
          writeFailureReported_ = true;
          ReportInternalError(gConfig.MsgWriteError, path_.c_str());
        }
        return;
      }
    }
    // A refused rotation leaves nextAttempt_ ahead: the next step writes on.
    if (step.rotateAfter && Rotate(now_)) rotationDue_ = false;
  }
}

void RotatingLog::Write(const char* data, std::size_t size) {
  if (size == 0) return;
  // Once output is lost, more is taken only when all that waits is written:
  // one gap for each time the disk was full, marked once.
  const auto full = [&] { return !pending_.empty() && (dropped_ > 0 || pending_.size() + size > kLogBacklogBytes); };
  if (full()) Pump(false);
  if (full()) {
    if (dropped_ == 0) {
      // The loss begins at a line start: the open line that waits goes too.
      const std::size_t lastEnd = pending_.rfind('\n');
      if (lastEnd != std::string::npos && lastEnd + 1 < pending_.size()) {
        Drop(pending_.size() - lastEnd - 1);
        pending_.resize(lastEnd + 1);
        pendingEndsLine_ = true;
      }
    }
    Drop(size);
    droppedEndsLine_ = data[size - 1] == '\n';
    return;
  }
  if (dropped_ > 0 && !droppedEndsLine_) {
    // ... and ends at one: the rest of a line whose start was dropped goes.
    const void* lineEnd = std::memchr(data, '\n', size);
    const std::size_t skip = lineEnd != nullptr ? static_cast<const char*>(lineEnd) - data + 1 : size;
    Drop(skip);
    droppedEndsLine_ = lineEnd != nullptr;
    data += skip;
    size -= skip;
    if (size == 0) return;
  }
  if (dropped_ > 0) {
    // Where output was lost, the file says so.
    if (!pendingEndsLine_) pending_ += os::LineBreak();
    pending_ += "[" + std::to_string(dropped_) + " bytes of output lost: the log file could not be written]";
    pending_ += os::LineBreak();
    dropped_ = 0;
  }
  pending_.append(data, size);
  pendingEndsLine_ = data[size - 1] == '\n';
  Pump(true);
}

void RotatingLog::Drop(std::size_t bytes) {
  dropped_ += bytes;
  droppedTotal_ += bytes;
}

void RotatingLog::Retry() {
  if (!pending_.empty()) Pump(false);
}

void RotatingLog::Close() {
  Retry();
  file_.Reset();
}

}  // namespace corvid
