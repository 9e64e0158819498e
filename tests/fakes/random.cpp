#include "os/random.h"

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_random.h"

namespace fake {
namespace {
RandomState gRandom;
ResetHook gReset([] { gRandom = RandomState(); });
}  // namespace
RandomState& Random() { return gRandom; }
}  // namespace fake

namespace os {

bool ReadRandomBytes(void* buffer, std::size_t size) {
  auto& r = fake::Random();
  ++r.calls;
  if (r.error != 0) {
    fake::Get().lastError = r.error;
    return false;
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = r.next++;
  return true;
}

}  // namespace os
