// Fake instance channel: scripted requests for the running instance, a
// record of its answers, and the requests later starts sent.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "os/error.h"

namespace fake {

struct InstanceChannelState {
  os::ErrorCode openError = 0;  // non-zero: the channel can't be made
  std::vector<std::string> opened;
  // Each receive takes the next request; with none left it fails.
  std::deque<std::string> incoming;
  std::vector<std::size_t> receiveLimits;
  std::vector<bool> answers;
  // A later start's sends, and whether the instance takes them.
  std::vector<std::string> sent;
  bool sendTaken = true;
  std::vector<std::uint32_t> sendTimeouts;
};

InstanceChannelState& InstanceChannels();

}  // namespace fake
