// The channel on which the running single instance of an application takes
// the requests of its later starts: a stream socket in the user's private
// runtime folder on POSIX, a named pipe that only the user may open on
// Windows. One request per connection; the sender waits for the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/owned_handle.h"

namespace os {

using InstanceChannelHandle = void*;
void CloseInstanceChannel(InstanceChannelHandle channel);
using InstanceChannel = Owned<InstanceChannelHandle, CloseInstanceChannel>;

// The channel of the instance named name (the single-instance mutex's name),
// which the caller holds. Empty with the last error set when it can't be
// made.
InstanceChannel OpenInstanceChannel(const std::string& name);

// Waits for the next later start and reads its whole request: true with the
// request, the sender then waits for AnswerInstanceRequest. A request of
// more than maxBytes, one cut short, or one from another user is refused
// here and the wait goes on. False when the channel itself failed.
bool ReceiveInstanceRequest(InstanceChannelHandle channel, std::size_t maxBytes, std::string& request);

// Tells the sender of the request just received whether it was taken, and
// ends that exchange.
void AnswerInstanceRequest(InstanceChannelHandle channel, bool taken);

// A later start's side: hands request to the running instance named name
// and waits for its answer, all within timeoutMs (an instance that is still
// starting may not have made its channel yet). True when it was taken.
bool SendInstanceRequest(const std::string& name, const std::string& request, std::uint32_t timeoutMs);

}  // namespace os
