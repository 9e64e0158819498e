// The current process: directories, own executable, priority, environment,
// process id and its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace os {

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes that number and receives what
// is written to the stream (POSIX; nothing to do on Windows). Called before
// anything else opens a file.
void ReserveStandardStreams();

// False with the last error set when the directory can't be read.
bool ReadCurrentDirectory(std::string& directory);
// False with the last error set when the directory can't be made current.
bool ChangeCurrentDirectory(const std::string& directory);

// Full path of the launcher's own executable; false with the last error set.
bool GetModulePath(std::string& path);

// The platform's path separator as the launcher writes it ('\' or '/').
char PathSeparator();

// Applies one of the Windows priority classes (0x100 realtime, 0x80 high,
// 0x8000 above normal, 0x20 normal, 0x4000 below normal, 0x40 idle). On
// POSIX the normal class changes nothing: the nice value the process was
// started with stays. The result is of no interest to the launcher and is
// not returned.
void SetPriorityClass(std::uint32_t priorityClass);

std::optional<std::string> ReadEnvironmentVariable(const std::string& name);

std::uint32_t CurrentProcessId();

// Ends the process through the run time's exit (exit-time handlers run).
[[noreturn]] void ExitProcess(int code);
// Ends the process abnormally through the run time's abort.
[[noreturn]] void AbortProcess();

}  // namespace os
