// The operating system the launcher runs on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

constexpr std::uint32_t kPlatformWin32Nt = 2;  // VER_PLATFORM_WIN32_NT

// The platform id of the system's version record (POSIX reports the NT
// family: it has what the launcher needs of it). False with the last error
// set when the version can't be queried.
bool ReadPlatformId(std::uint32_t& platformId);

// The longest path the system's file calls take, in bytes with the
// terminating NUL: MAX_PATH on Windows; POSIX sets no limit of its own here
// (the maximum of size_t), a path the system refuses simply doesn't open.
std::size_t PathLimitBytes();

// True where file names that earlier releases stored for the launcher (the
// packaged-file tables of the first form) are in code page 1252: Windows,
// whose launcher created its files with the ANSI calls. On POSIX they are
// the file system's own bytes.
bool StoredNamesAreCodePage1252();

// How the system's text files end a line: "\r\n" on Windows, "\n" on POSIX.
const char* LineBreak();

}  // namespace os
