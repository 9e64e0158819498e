// What the rotating log files need from the system: the pipe the Java side
// writes its stream into, the log file the launcher appends to, and the
// wall clock that tells when a day has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/files.h"

namespace os {

using LogPipe = void*;

// A pipe the Java side opens by name as a file (the form of
// CapturePipeName, with a random part of its own), buffered so that a write
// returns as soon as the system holds the bytes: the first and only
// instance of its name on Windows, a FIFO in a folder of mode 0700 made for
// it on POSIX. Null with the last error set.
LogPipe CreateLogPipe(const std::string& name);

// Once the Java side has opened it: true when the other end is this very
// process (POSIX: the name still leads to the FIFO made, in its private
// folder); the name is then no longer needed and is removed (POSIX).
bool LogPipeClientIsThisProcess(LogPipe pipe);

enum class LogPipeRead {
  Data,   // read bytes arrived
  Idle,   // nothing within the time, or a wake-up
  Ended,  // the writer closed its end
  Failed  // the last error is set
};
constexpr std::uint32_t kLogPipeWaitForever = 0xFFFFFFFFu;
// Waits at most timeoutMs (0: only what is there already) for bytes.
LogPipeRead ReadLogPipe(LogPipe pipe, char* buffer, std::size_t size, std::uint32_t timeoutMs,
                        std::size_t& read);
// Ends one wait of ReadLogPipe on another thread early, with Idle.
void WakeLogPipe(LogPipe pipe);
// Frees the pipe once no thread reads from it any more.
void ReleaseLogPipe(LogPipe pipe);
using LogPipeOwner = Owned<LogPipe, ReleaseLogPipe>;

// Opens path for appending, creating it when missing; others may read it,
// and on Windows write, rename and delete it too, so that a reader never
// stands in the way of the launcher's own rename. size is the file's size.
// Only a regular file is opened, and a FIFO or device at the path is
// refused without waiting for its other end. Not open, with the last error
// set, on failure.
File OpenLogFileForAppend(const std::string& path, std::uint64_t& size);

// Several processes may write one log file (two instances of a launcher).
// Each holds a shared mark on the log file it has open until it closes it
// (MarkLogFileInUse), and a rotation moves a file only while it holds the
// mark alone: TryMarkLogFileAlone takes it exclusively without waiting and
// is false while another process marks the file. The marks never stand in
// the way of reading or writing the file (an advisory lock on POSIX, a lock
// on a byte far past any log's end on Windows).
bool TryMarkLogFileAlone(const File& file);
// Takes this process's shared mark, or turns its exclusive one into it.
void MarkLogFileInUse(const File& file);

// The local wall-clock time as seconds since 1970-01-01 00:00 of the local
// time zone: seconds / 86400 is the local day.
std::int64_t ReadLocalClockSeconds();

}  // namespace os
