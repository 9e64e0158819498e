// The per-user cache of files the launcher keeps between its runs (the
// class-data archives of the VM), and the few facts about files and
// processes that keeping it safely needs.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// The user's own cache folder of the launcher, made when missing: Windows
// %LOCALAPPDATA%\Corvid\cache (else the account's local application data
// folder), POSIX $XDG_CACHE_HOME/corvid, else ~/.cache/corvid, mode 0700.
// Refused (access denied) when it is a link or (POSIX) belongs to another
// user or is open to others. No trailing separator. False with the last
// error set; folder then names what was refused, when known.
bool ReadUserCacheFolder(std::string& folder);

// Size and last-write time (FILETIME units) of what path names, links
// followed. False with the last error set when it can't be read.
struct PathStamp {
  std::uint64_t size = 0;
  std::uint64_t time = 0;
  bool isDirectory = false;
};
bool ReadPathStamp(const std::string& path, PathStamp& stamp);

// Whether a process with this id exists (a process of another user counts).
bool IsProcessRunning(std::uint32_t processId);

// Removes a file of the cache. The VM writes its archives read-only; on
// Windows, where DeleteFile refuses such a file, the attribute goes first.
bool RemoveCacheFile(const std::string& path);

// Bytes the user may still write on the volume of folder; false with the
// last error set.
bool ReadFreeDiskSpace(const std::string& folder, std::uint64_t& bytes);

}  // namespace os
