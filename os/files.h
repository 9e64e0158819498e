// Files of the file system. Paths are UTF-8 texts; the POSIX backend reads
// "\" as a path separator wherever it touches the file system.
#pragma once

#include <cstdint>
#include <string>

#include "os/owned_handle.h"

namespace os {

// True when a regular file opens for reading; it is closed at once. An empty
// path, a folder or (POSIX) a FIFO or device does not exist as a file.
bool FileExists(const std::string& path);

// An open file, closed when its owner goes. The native value is a HANDLE or
// a file descriptor; kNoFile when nothing is open.
constexpr std::intptr_t kNoFile = -1;
void CloseFile(std::intptr_t native);
using File = Owned<std::intptr_t, CloseFile, kNoFile>;

// Opens an existing file for reading; other readers may share it, writers
// may not (Windows). Anything but a regular file is refused (POSIX: without
// waiting, as a FIFO would make a plain open wait). Not open, with the last
// error set, on failure.
File OpenExistingForReading(const std::string& path);

// Creates a new file for writing, with no sharing. Fails (already exists)
// when anything is at the path; a link there is never followed.
File CreateNewFile(const std::string& path);

// Renames from onto to in one step, replacing a file there: whoever opens to
// gets the old file or the new one, and a process that has the old one open
// keeps it. False with the last error set, changing nothing, when to is a
// folder or (Windows) is held open without delete sharing.
bool RenameReplacing(const std::string& from, const std::string& to);

// Whether two file names name the same file in one folder: compared without
// regard to case on Windows, byte for byte on POSIX.
bool SameFileName(const std::string& a, const std::string& b);

// Size in bytes; false with the last error set.
bool ReadFileSize(const File& file, std::uint64_t& size);

// Last-write time as a FILETIME value (100 ns intervals since 1601-01-01
// UTC); false with the last error set.
bool ReadLastWriteTime(const File& file, std::uint64_t& fileTime);

// A text that changes whenever the file's content may have: the file's
// place on its volume, its size, last-write time and the time of its last
// change, which no caller can set back (Windows: the change time it keeps).
// Equal texts name the same file, unchanged; the text starts with the
// volume and the file's number there, each followed by ':'. False with the
// last error set.
bool ReadFileStamp(const File& file, std::string& stamp);

// Sets the last-write time only; creation and access times stay.
bool SetLastWriteTime(const File& file, std::uint64_t fileTime);

// One write of size bytes; written is what the system took. False with the
// last error set when the call fails.
bool WriteToFile(const File& file, const std::uint8_t* data, std::uint32_t size,
                 std::uint32_t& written);

// Reads up to size bytes from where the last read ended; read is what came
// (0 at the end). False with the last error set when the call fails.
bool ReadFromFile(const File& file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read);

// True when anything (file or folder) exists at path (GetFileAttributes).
bool PathExists(const std::string& path);

// DeleteFile; false with the last error set.
bool RemoveFile(const std::string& path);
// RemoveDirectory: only an empty folder; false with the last error set.
bool RemoveEmptyDirectory(const std::string& path);
// CreateDirectory with default security; false with the last error set
// (already-exists included).
bool MakeDirectory(const std::string& path);

// The user's temporary directory, ending in the path separator. On POSIX
// $TMPDIR or /tmp plus a per-user folder of mode 0700, refused (access
// denied) when it belongs to someone else or is open to others. False with
// the last error set.
bool ReadTemporaryDirectory(std::string& directory);

}  // namespace os
