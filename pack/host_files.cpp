#include "pack/host_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pack/scratch_folder.h"
#include "pack/text_codec.h"

namespace corvid::pack {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string units;
  for (DWORD i = 0; i < length; ++i) units += static_cast<char16_t>(text[i]);
  if (text != nullptr) LocalFree(text);
  std::string utf8 = Utf16ToUtf8(units);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
    utf8.pop_back();
  return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

#endif

std::string TooLarge(const std::string& path, std::uint64_t size, std::uint64_t maxBytes) {
  return "cannot read " + path + ": it is " + std::to_string(size) + " bytes, more than the " +
         std::to_string(maxBytes) + " corvid-pack reads from such a file";
}

}  // namespace

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  std::u16string units;
  std::size_t bad = 0;
  Utf8ToUtf16(utf8, units, bad);
  return std::wstring(units.begin(), units.end());
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t maxBytes) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  Handle file{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    error = "cannot read " + path + ": " + SystemText(GetLastError());
    return false;
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK) {
    error = "cannot read " + path + ": it is not a regular file";
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.h, &size)) {
    error = "cannot read " + path + ": " + SystemText(GetLastError());
    return false;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    error = TooLarge(path, static_cast<std::uint64_t>(size.QuadPart), maxBytes);
    return false;
  }
  // A 32-bit corvid-pack.exe can't hold a file past its address space.
  if (static_cast<std::uint64_t>(size.QuadPart) > static_cast<std::uint64_t>(SIZE_MAX / 2)) {
    error = "cannot read " + path + ": it is too large for this corvid-pack (" + std::to_string(size.QuadPart) +
            " bytes)";
    return false;
  }
  bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.h, bytes.data() + done, chunk, &got, nullptr) || got == 0) {
      error = "cannot read " + path + ": " + SystemText(GetLastError());
      return false;
    }
    done += got;
  }
  return true;
}

bool ReadFileTime(const std::string& path, std::uint64_t& fileTime, std::string& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    error = "cannot read the time of " + path + ": " + SystemText(GetLastError());
    return false;
  }
  fileTime = static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

static bool WriteAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr) || put != chunk) return false;
    done += put;
  }
  return true;
}

bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  Handle file{CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    error = "cannot create " + path + ": " + SystemText(GetLastError());
    return false;
  }
  if (!WriteAll(file.h, bytes)) {
    error = "cannot write " + path + ": " + SystemText(GetLastError());
    return false;
  }
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string&,
                 std::string& error) {
  std::string temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  DWORD code = 0;
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path + ".corvid-pack-" + std::to_string(attempt) + ".tmp";
    created = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    code = GetLastError();
    if (created == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS) break;
  }
  if (created == INVALID_HANDLE_VALUE) {
    error = "cannot create a file beside " + path + ": " + SystemText(code);
    return false;
  }
  const RemovedIfInterrupted removal(temp);
  bool written = true;
  {
    Handle file{created};
    written = WriteAll(file.h, bytes);
  }
  if (!written) {
    DeleteFileW(Wide(temp).c_str());
    error = "cannot write " + temp;
    return false;
  }
  if (!MoveFileExW(Wide(temp).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot replace " + path + ": " + SystemText(GetLastError());
    DeleteFileW(Wide(temp).c_str());
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

#else

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t maxBytes) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (!ok) {
    error = "cannot read " + path + ": " + std::generic_category().message(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "cannot read " + path + ": it is not a regular file";
    ok = false;
  } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    error = TooLarge(path, static_cast<std::uint64_t>(info.st_size), maxBytes);
    ok = false;
  }
  bytes.clear();
  std::uint8_t chunk[65536];
  while (ok) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      // A file that grows while it is read is refused at the same bound.
      error = got < 0 ? "cannot read " + path + ": " + std::generic_category().message(errno)
                      : TooLarge(path, bytes.size() + static_cast<std::size_t>(got), maxBytes);
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  return ok;
}

// The C++17 file clock has an epoch of its own and no conversion; it runs
// in step with the system clock, so two readings of now() give the offset,
// which is a whole number of seconds on every implementation.
bool ReadFileTime(const std::string& path, std::uint64_t& fileTime, std::string& error) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) {
    error = "cannot read the time of " + path + ": " + ec.message();
    return false;
  }
  using namespace std::chrono;
  const auto fileNow = duration_cast<nanoseconds>(fs::file_time_type::clock::now().time_since_epoch());
  const auto systemNow = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  const seconds epochOffset = round<seconds>(fileNow - systemNow);
  const nanoseconds sinceUnixEpoch = duration_cast<nanoseconds>(written.time_since_epoch()) - epochOffset;
  using Ticks = duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
  const std::int64_t ticks = floor<Ticks>(sinceUnixEpoch).count() + kSecondsFrom1601To1970 * kTicksPerSecond;
  if (ticks < 0) {
    error = "the time of " + path + " lies before 1601";
    return false;
  }
  fileTime = static_cast<std::uint64_t>(ticks);
  return true;
}

bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  const int cause = errno;
  const bool closed = close(fd) == 0;
  if (done != bytes.size() || !closed) {
    error = "cannot write " + path + ": " + std::generic_category().message(done != bytes.size() ? cause : errno);
    return false;
  }
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& permissionsFrom,
                 std::string& error) {
  std::error_code ec;
  fs::perms permissions = fs::status(permissionsFrom, ec).permissions();
  if (ec) permissions = fs::perms::owner_read | fs::perms::owner_write;
  std::string temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 100 && f == nullptr; ++attempt) {
    temp = path + ".corvid-pack-" + std::to_string(attempt) + ".tmp";
    f = std::fopen(temp.c_str(), "wbx");
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr) {
    error = "cannot create a file beside " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  const RemovedIfInterrupted removal(temp);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    fs::remove(temp, ec);
    error = "cannot write " + temp;
    return false;
  }
  fs::permissions(temp, permissions, ec);
  fs::rename(temp, path, ec);
  if (ec) {
    error = "cannot replace " + path + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

#endif

}  // namespace corvid::pack
