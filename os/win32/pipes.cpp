#include "os/pipes.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

struct Pipe {
  KernelHandle handle;
  std::atomic<bool> closed{false};
};

Pipe* AsPipe(PipeHandle pipe) { return static_cast<Pipe*>(pipe); }

}  // namespace

std::string CapturePipeName(std::uint32_t processId, const std::string& unique) {
  return "\\\\.\\pipe\\" + std::to_string(processId) + "-" + unique;
}

PipeHandle CreateCapturePipeServer(const std::string& name) {
  // One instance that must be the first of its name. Wine lets this flag
  // pass when another process made the name first with more instances, so
  // the name itself must be one that nobody can guess.
  KernelHandle handle(::CreateNamedPipeW(
      Widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0,
      nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) return nullptr;
  auto* pipe = new (std::nothrow) Pipe{std::move(handle)};
  if (pipe == nullptr) {
    handle.Reset();
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return pipe;
}

bool ReadPipe(PipeHandle handle, char* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  Pipe* pipe = AsPipe(handle);
  if (pipe->closed.load()) {
    ::SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return false;
  }
  // The pipe is overlapped, so a read needs its own record and event.
  OVERLAPPED overlapped = {};
  KernelHandle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readDone) return false;
  overlapped.hEvent = readDone.Get();
  DWORD count = 0;
  BOOL ok = ::ReadFile(pipe->handle.Get(), buffer, static_cast<DWORD>(size), &count, &overlapped);
  if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
    ok = ::GetOverlappedResult(pipe->handle.Get(), &overlapped, &count, TRUE);
  }
  const DWORD error = ::GetLastError();
  readDone.Reset();
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  read = count;
  return true;
}

bool ReadPipeClientProcessId(PipeHandle pipe, std::uint32_t& processId) {
  // Wine answers for an instance without a client too, with an id of no
  // process (0x55555555), so only a comparison with a known id tells.
  ULONG client = 0;
  if (!::GetNamedPipeClientProcessId(AsPipe(pipe)->handle.Get(), &client)) return false;
  processId = client;
  return true;
}

void FlushPipe(PipeHandle pipe) { ::FlushFileBuffers(AsPipe(pipe)->handle.Get()); }

void ClosePipe(PipeHandle handle) {
  Pipe* pipe = AsPipe(handle);
  pipe->closed = true;
  ::CancelIoEx(pipe->handle.Get(), nullptr);
  ::DisconnectNamedPipe(pipe->handle.Get());
}

void ReleasePipe(PipeHandle handle) {
  Pipe* pipe = AsPipe(handle);
  delete pipe;
}

}  // namespace os
