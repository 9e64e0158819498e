// Fake capture pipe: scripted reads and a record of how it was shut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/pipes.h"

namespace fake {

struct PipeState {
  os::ErrorCode createError = 0;  // non-zero: creation fails
  std::vector<std::string> created;
  // The client that ReadPipeClientProcessId names; nullopt: none connected,
  // the call fails with clientError. Unset (0) means this very process.
  std::optional<std::uint32_t> clientProcessId = 0;
  os::ErrorCode clientError = 233;
  int clientQueries = 0;
  // Each read returns the next chunk (cut to the size asked for, the rest
  // stays); nullopt fails with readError. Reads fail once none is left.
  std::deque<std::optional<std::string>> reads;
  os::ErrorCode readError = 109;
  std::vector<std::size_t> readSizes;
  std::vector<std::string> calls;  // "flush", "close", "release" in order
};

PipeState& Pipes();

}  // namespace fake
