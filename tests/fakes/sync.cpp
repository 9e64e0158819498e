#include "os/sync.h"
#include "tests/fakes/fake_os.h"

namespace os {
bool NamedMutexExists(const std::string& name) { return fake::Get().existingMutexes.count(name) != 0; }
bool CreateNamedMutex(const std::string& name, std::string& place) {
  auto& s = fake::Get();
  if (s.mutexCreateError != kErrorSuccess) {
    s.lastError = s.mutexCreateError;
    place = s.mutexFailurePlace.empty() ? name : s.mutexFailurePlace;
    return false;
  }
  s.createdMutexes.push_back(name);
  return true;
}
}  // namespace os
