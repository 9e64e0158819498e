// Fake random source: a fixed byte sequence, so names made from it are
// known to the tests, and a switch that makes it fail.
#pragma once

#include <cstdint>

#include "os/error.h"

namespace fake {

struct RandomState {
  os::ErrorCode error = 0;  // non-zero: the source fails with it
  std::uint8_t next = 0xa0;  // each byte handed out is the next value
  int calls = 0;
};

RandomState& Random();

}  // namespace fake
