#include <cstring>

#include "os/resources.h"
#include "tests/fakes/fake_os.h"

namespace os {
ResourceStatus CheckResources() { return fake::Get().resourceStatus; }
int LoadStringResource(std::uint32_t id, char* buffer, int bufferSize) {
  auto& s = fake::Get();
  ++s.loadStringCalls;
  if (bufferSize <= 0) return 0;
  buffer[0] = '\0';
  const auto it = s.strings.find(id);
  if (it == s.strings.end()) return 0;
  const std::size_t room = static_cast<std::size_t>(bufferSize) - 1;
  const std::size_t n = it->second.size() < room ? it->second.size() : room;
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
bool ReadOwnExecutableStamp(std::string& stamp) {
  if (fake::Get().ownExecutableStamp.empty()) {
    fake::Get().lastError = kErrorAccessDenied;
    return false;
  }
  stamp = fake::Get().ownExecutableStamp;
  return true;
}
std::optional<DataResource> FindVersionResource() {
  const auto& version = fake::Get().versionResource;
  if (!version) return std::nullopt;
  return DataResource{version->data(), version->size()};
}
std::optional<DataResource> FindDataResource(std::uint32_t id) {
  const auto& blocks = fake::Get().blocks;
  const auto it = blocks.find(id);
  if (it == blocks.end()) return std::nullopt;
  return DataResource{it->second.data(), it->second.size()};
}
}  // namespace os
