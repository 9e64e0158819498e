#include "os/network.h"

#include "tests/fakes/fake_service_manager.h"

namespace os {

bool LocalPortAccepts(std::uint16_t port) {
  auto& s = fake::ServiceManager();
  s.portChecks.push_back(port);
  if (s.onPortCheck) s.onPortCheck();
  return s.acceptingPorts.count(port) != 0;
}

}  // namespace os
