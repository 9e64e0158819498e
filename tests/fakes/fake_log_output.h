// Fake log pipe and wall clock: scripted reads, a record of wake-ups, and a
// clock a test sets.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/log_output.h"

namespace fake {

struct LogOutputState {
  os::ErrorCode createError = 0;  // non-zero: creation fails
  std::vector<std::string> created;
  bool clientIsThisProcess = true;
  // Each read gives the next chunk (cut to the size asked for, the rest
  // stays); an empty chunk is Idle. With none left a read gives Idle once
  // finishing was asked for, else Ended.
  std::deque<std::string> reads;
  std::vector<std::uint32_t> readTimeouts;
  int wakes = 0;
  int released = 0;
  // The local wall clock, seconds since 1970 (ReadLocalClockSeconds).
  std::int64_t localSeconds = 1700000000;
};

LogOutputState& LogOutput();

}  // namespace fake
