#include "os/instance_channel.h"

#include "tests/fakes/fake_instance_channel.h"
#include "tests/fakes/fake_os.h"

namespace fake {
namespace {
InstanceChannelState gChannels;
ResetHook gReset([] { gChannels = InstanceChannelState(); });
}  // namespace
InstanceChannelState& InstanceChannels() { return gChannels; }
}  // namespace fake

namespace os {

void CloseInstanceChannel(InstanceChannelHandle) {}

InstanceChannel OpenInstanceChannel(const std::string& name) {
  auto& c = fake::InstanceChannels();
  if (c.openError != 0) {
    fake::Get().lastError = c.openError;
    return InstanceChannel();
  }
  c.opened.push_back(name);
  return InstanceChannel(reinterpret_cast<InstanceChannelHandle>(0x1a57));
}

bool ReceiveInstanceRequest(InstanceChannelHandle, std::size_t maxBytes, std::string& request) {
  auto& c = fake::InstanceChannels();
  c.receiveLimits.push_back(maxBytes);
  while (!c.incoming.empty()) {
    request = c.incoming.front();
    c.incoming.pop_front();
    if (request.size() <= maxBytes) return true;
    c.answers.push_back(false);
  }
  fake::Get().lastError = kErrorBrokenPipe;
  return false;
}

void AnswerInstanceRequest(InstanceChannelHandle, bool taken) { fake::InstanceChannels().answers.push_back(taken); }

bool SendInstanceRequest(const std::string&, const std::string& request, std::uint32_t timeoutMs) {
  auto& c = fake::InstanceChannels();
  c.sent.push_back(request);
  c.sendTimeouts.push_back(timeoutMs);
  if (!c.sendTaken) fake::Get().lastError = kErrorPipeBusy;
  return c.sendTaken;
}

}  // namespace os
