// The capture pipe: a pipe the launcher reads while the Java side writes to
// it by name as a file. A named pipe on Windows, a FIFO in the private
// runtime folder on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

using PipeHandle = void*;

// The process id, then a part no other process can guess (unique, from the
// random source): "\\.\pipe\<pid>-<unique>" on Windows; on POSIX a FIFO
// "pipe" in a folder "corvid-<pid>-<unique>" of the temporary directory.
std::string CapturePipeName(std::uint32_t processId, const std::string& unique);

// The first and only instance of the name, local clients only, buffer sizes
// 0; null with the last error set (also when the name is taken already). On
// POSIX the folder is made here, mode 0700, and must not exist yet; the FIFO
// opened must be the user's own FIFO.
PipeHandle CreateCapturePipeServer(const std::string& name);

// The process at the other end of the pipe; false with the last error set
// when no client is connected. A FIFO doesn't name its writer: on POSIX the
// answer is the current process while the name still leads to the FIFO that
// was opened, in its folder that only the user can enter.
bool ReadPipeClientProcessId(PipeHandle pipe, std::uint32_t& processId);

// Waits for bytes. True with read 0 at the end of the stream; false with the
// last error set when the read fails, as it does once the pipe is closed.
bool ReadPipe(PipeHandle pipe, char* buffer, std::size_t size, std::size_t& read);
void FlushPipe(PipeHandle pipe);
// Shuts the pipe: a read waiting on another thread, and every later one,
// fails, and so do the writer's writes.
void ClosePipe(PipeHandle pipe);
// Frees the handle once no thread can still read from it; a handle freed
// while a reader ran could be reused by an unrelated object.
void ReleasePipe(PipeHandle pipe);

}  // namespace os
