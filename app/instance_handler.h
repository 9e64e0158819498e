// A later start of a single-instance application hands its arguments and
// its start folder to the running instance, which calls the configured
// InstanceHandler ("package.Class.method", a static
// method(String[] args, String workingFolder)) with them.
#pragma once

#include <cstdint>
#include <string>

namespace corvid {

// How long a later start waits for the running instance to take its
// request before it says that an instance is running.
constexpr std::uint32_t kInstanceHandOverTimeoutMs = 3000;

// The handler's class (binary name, "a.b.C") and method; false when text
// is not of the form package.Class.method.
bool ParseInstanceHandler(const std::string& text, std::string& className, std::string& method);

// The running instance, once it holds the single-instance mutex: takes
// later starts' requests from now on and keeps them, in order, until the
// handler runs. Without InstanceHandler nothing happens. When the channel
// can't be made, later starts report that an instance is running, as
// without a handler; CORVID_DEBUG says why.
void OpenInstanceRequests();

// Once the main class is loaded, before main is called: the kept requests,
// and every later one, go to the handler, one at a time and in order, on a
// thread of the launcher attached to the VM as a daemon. The handler's class
// is found through the system class loader, as the main class is.
void StartInstanceHandler();

// A later start: true when the running instance took the arguments and the
// start folder.
bool HandOverToRunningInstance(int count, const char* const* arguments);

}  // namespace corvid
