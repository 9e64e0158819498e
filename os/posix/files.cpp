#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/directory.h"
#include "os/posix/posix_util.h"

namespace os {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // Unlike Windows, Linux opens a directory or a FIFO for reading; neither
  // is a file.
  return static_cast<bool>(posix::Fd(posix::OpenRegularFile(path)));
}

namespace {

// Seconds between 1601-01-01 and 1970-01-01, and FILETIME ticks per second.
constexpr std::int64_t kEpochDifference = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

int AsFd(const File& file) { return static_cast<int>(file.Get()); }

File Failed() {
  posix::SetLastErrorFromErrno();
  return File();
}

}  // namespace

void CloseFile(std::intptr_t native) { close(static_cast<int>(native)); }

File OpenExistingForReading(const std::string& path) {
  // Windows does not open a folder as a file, and a FIFO must not hold up
  // the start.
  const int fd = posix::OpenRegularFile(path);
  return fd < 0 ? File() : File(fd);
}

File CreateNewFile(const std::string& path) {
  const int fd = open(NativePathText(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Failed();
  return File(fd);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (rename(NativePathText(from).c_str(), NativePathText(to).c_str()) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

bool ReadFileSize(const File& file, std::uint64_t& size) {
  struct stat st {};
  if (fstat(AsFd(file), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ReadLastWriteTime(const File& file, std::uint64_t& fileTime) {
  struct stat st {};
  if (fstat(AsFd(file), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  const std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
  if (seconds < 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  fileTime = static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
  return true;
}

bool ReadFileStamp(const File& file, std::string& stamp) {
  struct stat st {};
  if (fstat(AsFd(file), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  stamp = posix::StampOf(st);
  return true;
}

bool SetLastWriteTime(const File& file, std::uint64_t fileTime) {
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
                                        kEpochDifference);
  times[1].tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
  if (futimens(AsFd(file), times) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool FlushFileToDisk(const std::string& path) {
  const posix::Fd fd(posix::OpenRegularFile(path));
  if (!fd) return false;
  if (fsync(fd.Get()) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool WriteToFile(const File& file, const std::uint8_t* data, std::uint32_t size,
                 std::uint32_t& written) {
  // One call for the caller: write(2) may take less, so the rest follows.
  written = 0;
  while (written < size) {
    const ssize_t n = write(AsFd(file), data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;
    written += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool ReadFromFile(const File& file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  for (;;) {
    const ssize_t n = ::read(AsFd(file), buffer, size);
    if (n >= 0) {
      read = static_cast<std::uint32_t>(n);
      return true;
    }
    if (errno != EINTR) break;
  }
  posix::SetLastErrorFromErrno();
  return false;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  if (lstat(NativePathText(path).c_str(), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  if (unlink(NativePathText(path).c_str()) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool RemoveEmptyDirectory(const std::string& path) {
  if (rmdir(NativePathText(path).c_str()) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool MakeDirectory(const std::string& path) {
  if (mkdir(NativePathText(path).c_str(), 0777) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool ReadTemporaryDirectory(std::string& directory) {
  const std::string base = posix::TemporaryBase();
  const std::string own = (base == "/" ? "" : base) + "/corvid-" + std::to_string(geteuid());
  if (!posix::EnsurePrivateDirectory(own)) return false;
  directory = own + "/";
  return true;
}

}  // namespace os
