#include "os/log_output.h"

#include <windows.h>

#include <new>

#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

struct LogPipeRecord {
  KernelHandle handle;
  KernelHandle wake;      // manual-reset: a wake-up for the next wait
  KernelHandle readDone;  // the overlapped read's own event
};

LogPipeRecord* AsRecord(LogPipe pipe) { return static_cast<LogPipeRecord*>(pipe); }

// Room for a burst of output while the writer thread is busy with the disk;
// with a buffer of 0 every write of the Java side would wait for the read.
constexpr DWORD kPipeBufferBytes = 1 << 20;

void Discard(LogPipeRecord* record) { delete record; }

LogPipeRead EndOfRead(BOOL ok, DWORD count, std::size_t& read) {
  if (ok) {
    read = count;
    return count > 0 ? LogPipeRead::Data : LogPipeRead::Idle;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return LogPipeRead::Ended;
  if (error == ERROR_OPERATION_ABORTED) return LogPipeRead::Idle;
  return LogPipeRead::Failed;
}

}  // namespace

LogPipe CreateLogPipe(const std::string& name) {
  auto* record = new (std::nothrow) LogPipeRecord;
  if (record == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The only instance, first of its name; the name's random part keeps
  // others from making it first (Wine lets the flag pass).
  record->handle.Reset(::CreateNamedPipeW(
      Widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBufferBytes, 0,
      nullptr));
  record->wake.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  record->readDone.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (record->handle.Get() == INVALID_HANDLE_VALUE || !record->wake.Get() || !record->readDone.Get()) {
    const DWORD error = ::GetLastError();
    Discard(record);
    ::SetLastError(error);
    return nullptr;
  }
  return record;
}

bool LogPipeClientIsThisProcess(LogPipe pipe) {
  ULONG client = 0;
  if (!::GetNamedPipeClientProcessId(AsRecord(pipe)->handle.Get(), &client)) return false;
  if (client == ::GetCurrentProcessId()) return true;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

LogPipeRead ReadLogPipe(LogPipe pipe, char* buffer, std::size_t size, std::uint32_t timeoutMs,
                        std::size_t& read) {
  read = 0;
  LogPipeRecord* record = AsRecord(pipe);
  if (timeoutMs == 0) {
    // Only what is there: a read that would wait is never started.
    DWORD available = 0;
    if (!::PeekNamedPipe(record->handle.Get(), nullptr, 0, nullptr, &available, nullptr)) {
      return EndOfRead(FALSE, 0, read);
    }
    if (available == 0) return LogPipeRead::Idle;
    if (available < size) size = available;
  }
  OVERLAPPED overlapped = {};
  ::ResetEvent(record->readDone.Get());
  overlapped.hEvent = record->readDone.Get();
  DWORD count = 0;
  BOOL ok = ::ReadFile(record->handle.Get(), buffer, static_cast<DWORD>(size), &count, &overlapped);
  if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
    const HANDLE events[2] = {record->readDone.Get(), record->wake.Get()};
    const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, timeoutMs == 0 ? INFINITE : timeoutMs);
    if (which != WAIT_OBJECT_0) {
      // Time is up or a wake-up came: the read is given up, unless it has
      // completed meanwhile, and then its bytes count.
      ::CancelIoEx(record->handle.Get(), &overlapped);
      if (which == WAIT_OBJECT_0 + 1) ::ResetEvent(record->wake.Get());
    }
    ok = ::GetOverlappedResult(record->handle.Get(), &overlapped, &count, TRUE);
  }
  return EndOfRead(ok, count, read);
}

void WakeLogPipe(LogPipe pipe) { ::SetEvent(AsRecord(pipe)->wake.Get()); }

void ReleaseLogPipe(LogPipe pipe) {
  if (pipe != nullptr) Discard(AsRecord(pipe));
}

File OpenLogFileForAppend(const std::string& path, std::uint64_t& size) {
  size = 0;
  // Read access lets the handle hold a lock (TryMarkLogFileAlone); write
  // access beside append would make writes land at the file pointer, not at
  // the end. A file this user may only append to is opened without it.
  const auto open = [&path](DWORD access) {
    return KernelHandle(::CreateFileW(Widen(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  KernelHandle handle = open(FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_READ_DATA);
  if (handle.Get() == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = open(FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
  }
  if (handle.Get() == INVALID_HANDLE_VALUE) return File();
  LARGE_INTEGER length = {};
  if (!::GetFileSizeEx(handle.Get(), &length)) {
    const DWORD error = ::GetLastError();
    handle.Reset();
    ::SetLastError(error);
    return File();
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return File(reinterpret_cast<std::intptr_t>(handle.Release()));
}

namespace {

// The marked byte: far past any log's end, so the lock never covers data.
OVERLAPPED MarkedByte() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

// Windows locks don't change kind, and a handle's own shared lock stands in
// the way of its exclusive one: whatever mark it has goes first.
void DropMark(HANDLE handle) {
  OVERLAPPED at = MarkedByte();
  ::UnlockFileEx(handle, 0, 1, 0, &at);
}

bool LockMark(HANDLE handle, DWORD flags) {
  OVERLAPPED at = MarkedByte();
  return ::LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

}  // namespace

bool TryMarkLogFileAlone(const File& file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.Get());
  DropMark(handle);
  if (LockMark(handle, LOCKFILE_EXCLUSIVE_LOCK)) return true;
  // A handle that can't hold locks at all marks nothing: only another
  // process's mark keeps the file in place.
  const bool other = ::GetLastError() == ERROR_LOCK_VIOLATION;
  LockMark(handle, 0);
  return !other;
}

void MarkLogFileInUse(const File& file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.Get());
  DropMark(handle);
  LockMark(handle, 0);
}

std::int64_t ReadLocalClockSeconds() {
  SYSTEMTIME local = {};
  ::GetLocalTime(&local);
  FILETIME asFileTime = {};
  ::SystemTimeToFileTime(&local, &asFileTime);
  ULARGE_INTEGER ticks = {};
  ticks.LowPart = asFileTime.dwLowDateTime;
  ticks.HighPart = asFileTime.dwHighDateTime;
  // 100 ns ticks since 1601 to seconds since 1970.
  constexpr std::uint64_t kTicksTo1970 = 116444736000000000ULL;
  return static_cast<std::int64_t>((ticks.QuadPart - kTicksTo1970) / 10000000ULL);
}

}  // namespace os
