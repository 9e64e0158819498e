// Advisory locks on a file that several launcher processes open at once:
// every instance that uses an extraction folder shares the lock, and the
// cleanup child may remove the folder only while it holds it alone.
#pragma once

#include <string>

#include "os/files.h"

namespace os {

enum class LockKind { Shared, Exclusive };

// Opens the file, creating it when missing, for reading and writing with
// every sharing mode (others may open, lock and delete it meanwhile), not
// inherited by child processes. A path that is not a regular file (a link,
// a FIFO, a folder) is refused. Not open, with the last error set, on failure.
File OpenLockFile(const std::string& path);

// Takes the lock over the whole file without waiting (flock on POSIX,
// LockFileEx on Windows); it is held until the file is closed. False with
// the last error set, a sharing or lock violation while another process
// holds a lock that conflicts.
bool TryLockFile(const File& file, LockKind kind);

// True when path still names the very file that is open: false once it has
// been deleted (Windows: also while its deletion is pending) or replaced.
bool IsFileAtPath(const File& file, const std::string& path);

}  // namespace os
