#include "os/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "os/posix/posix_util.h"

namespace os {

namespace {

// The FIFO's read end and a wake-up pipe: closing from another thread
// writes to the latter, which ends a read waiting in poll.
struct Fifo {
  posix::PrivateFifo fifo;
  posix::Fd wakeRead;
  posix::Fd wakeWrite;
  std::atomic<bool> closed{false};
};

Fifo* AsFifo(PipeHandle pipe) { return static_cast<Fifo*>(pipe); }

void CloseFds(Fifo* fifo) {
  if (fifo->fifo.fd >= 0) close(fifo->fifo.fd);
  fifo->wakeRead.Reset();
  fifo->wakeWrite.Reset();
}

}  // namespace

std::string CapturePipeName(std::uint32_t processId, const std::string& unique) {
  const std::string base = posix::TemporaryBase();
  return (base == "/" ? "" : base) + "/corvid-" + std::to_string(processId) + "-" + unique + "/pipe";
}

PipeHandle CreateCapturePipeServer(const std::string& name) {
  auto* fifo = new (std::nothrow) Fifo;
  if (fifo == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (!posix::MakePrivateFifo(name, fifo->fifo)) {
    delete fifo;
    return nullptr;
  }
  if (!posix::MakeOwnedPipe(fifo->wakeRead, fifo->wakeWrite, O_CLOEXEC)) {
    CloseFds(fifo);
    posix::RemovePrivateFifoNames(fifo->fifo);
    delete fifo;
    return nullptr;
  }
  // The reads wait in poll, woken by ClosePipe.
  fcntl(fifo->fifo.fd, F_SETFL, fcntl(fifo->fifo.fd, F_GETFL) & ~O_NONBLOCK);
  return fifo;
}

bool ReadPipeClientProcessId(PipeHandle pipe, std::uint32_t& processId) {
  const Fifo* fifo = AsFifo(pipe);
  if (!posix::PrivateFifoIsIntact(fifo->fifo)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  processId = static_cast<std::uint32_t>(getpid());
  return true;
}

bool ReadPipe(PipeHandle pipe, char* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  Fifo* fifo = AsFifo(pipe);
  for (;;) {
    if (fifo->closed.load()) {
      SetLastError(kErrorPipeNotConnected);
      return false;
    }
    pollfd fds[2] = {{fifo->fifo.fd, POLLIN, 0}, {fifo->wakeRead.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (fds[1].revents != 0 || fifo->closed.load()) {
      SetLastError(kErrorPipeNotConnected);
      return false;
    }
    const ssize_t n = ::read(fifo->fifo.fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    read = static_cast<std::size_t>(n);
    return true;
  }
}

void FlushPipe(PipeHandle) {}

void ClosePipe(PipeHandle pipe) {
  Fifo* fifo = AsFifo(pipe);
  fifo->closed = true;
  const char byte = 0;
  while (write(fifo->wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
  // The names go at once; the writer's writes fail once the read end is
  // released.
  posix::RemovePrivateFifoNames(fifo->fifo);
}

void ReleasePipe(PipeHandle pipe) {
  Fifo* fifo = AsFifo(pipe);
  CloseFds(fifo);
  delete fifo;
}

}  // namespace os
