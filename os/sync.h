// Named objects shared between processes: the single-instance mutex.
#pragma once

#include <string>

namespace os {

// True when a mutex of this name exists (another instance holds it); the
// handle opened for the test is closed again.
bool NamedMutexExists(const std::string& name);

// Creates the mutex, owned by this process until it ends. False with the
// last error set when it can't be had: kErrorAlreadyExists when another
// process holds it (it was taken since NamedMutexExists looked), any other
// error when it can't be created at all; place then names what failed (the
// mutex name, or on POSIX the lock file or its folder).
bool CreateNamedMutex(const std::string& name, std::string& place);

}  // namespace os
