// The files corvid-pack reads and writes on the machine it runs on. Paths are
// UTF-8 on both hosts: on Windows they are opened through the wide (UTF-16)
// calls, so names with spaces and any character work there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvid::pack {

// Nothing larger goes into a launcher: a PE image holds less than 4 GiB.
constexpr std::uint64_t kLargestReadFile = 0xFFFFFFFFu;

// Reads a regular file of at most maxBytes bytes. Anything else (a device
// such as /dev/zero, a FIFO, a folder) is refused with a reason: it would
// never end, or wait for a writer.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t maxBytes = kLargestReadFile);

// The last-write time of path as a FILETIME (100 ns since 1601).
bool ReadFileTime(const std::string& path, std::uint64_t& fileTime, std::string& error);

// Writes bytes to a new file beside path and renames it over path, so that
// path is either unchanged or complete. On POSIX the file gets the
// permissions of permissionsFrom (owner read and write when it has none).
bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& permissionsFrom,
                 std::string& error);

// Writes bytes to path, which must not exist yet.
bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

#ifdef _WIN32
// path (UTF-8) as the wide calls take it.
std::wstring Wide(const std::string& utf8);
#endif

// The last part of path (after the last '/' or, on Windows, '\').
std::string BaseName(const std::string& path);

}  // namespace corvid::pack
