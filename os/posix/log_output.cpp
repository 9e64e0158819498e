#include "os/log_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "os/directory.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

// The FIFO's read end and a wake-up pipe that ends a wait in poll.
struct LogFifo {
  posix::PrivateFifo fifo;
  posix::Fd wakeRead;
  posix::Fd wakeWrite;
  bool namesRemoved = false;
};

LogFifo* AsFifo(LogPipe pipe) { return static_cast<LogFifo*>(pipe); }

void RemoveNames(LogFifo* fifo) {
  if (fifo->namesRemoved) return;
  fifo->namesRemoved = true;
  posix::RemovePrivateFifoNames(fifo->fifo);
}

void Discard(LogFifo* fifo) {
  if (fifo->fifo.fd >= 0) close(fifo->fifo.fd);
  RemoveNames(fifo);
  delete fifo;
}

// A FIFO holds 64 KiB; a larger buffer lets a burst of output go on while the
// writer thread is busy with the disk. The system may refuse: then the
// default stays.
constexpr int kFifoBytes = 1 << 20;

}  // namespace

LogPipe CreateLogPipe(const std::string& name) {
  auto* fifo = new (std::nothrow) LogFifo;
  if (fifo == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (!posix::MakePrivateFifo(name, fifo->fifo)) {
    fifo->namesRemoved = true;
    Discard(fifo);
    return nullptr;
  }
  if (!posix::MakeOwnedPipe(fifo->wakeRead, fifo->wakeWrite, O_CLOEXEC | O_NONBLOCK)) {
    Discard(fifo);
    return nullptr;
  }
#ifdef F_SETPIPE_SZ
  fcntl(fifo->fifo.fd, F_SETPIPE_SZ, kFifoBytes);
#endif
  return fifo;
}

bool LogPipeClientIsThisProcess(LogPipe pipe) {
  LogFifo* fifo = AsFifo(pipe);
  const bool own = posix::PrivateFifoIsIntact(fifo->fifo);
  // The writer has its end open: the names have done their work.
  RemoveNames(fifo);
  if (!own) SetLastError(kErrorAccessDenied);
  return own;
}

LogPipeRead ReadLogPipe(LogPipe pipe, char* buffer, std::size_t size, std::uint32_t timeoutMs,
                        std::size_t& read) {
  read = 0;
  LogFifo* fifo = AsFifo(pipe);
  const int timeout = timeoutMs == kLogPipeWaitForever ? -1 : static_cast<int>(timeoutMs);
  for (;;) {
    pollfd fds[2] = {{fifo->fifo.fd, POLLIN, 0}, {fifo->wakeRead.Get(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      return LogPipeRead::Failed;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(fifo->fifo.fd, buffer, size);
      if (n > 0) {
        read = static_cast<std::size_t>(n);
        return LogPipeRead::Data;
      }
      if (n == 0) return LogPipeRead::Ended;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        posix::SetLastErrorFromErrno();
        return LogPipeRead::Failed;
      }
    }
    if (fds[1].revents != 0) {
      char drained[16];
      while (::read(fifo->wakeRead.Get(), drained, sizeof drained) > 0) {
      }
    }
    return LogPipeRead::Idle;
  }
}

void WakeLogPipe(LogPipe pipe) {
  const char byte = 0;
  while (write(AsFifo(pipe)->wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

void ReleaseLogPipe(LogPipe pipe) {
  if (pipe != nullptr) Discard(AsFifo(pipe));
}

File OpenLogFileForAppend(const std::string& path, std::uint64_t& size) {
  size = 0;
  // O_NONBLOCK: a FIFO at the path would make the open wait for a reader,
  // which may never come; it is refused below with anything else that is
  // not a regular file.
  posix::Fd file(open(NativePathText(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file) {
    // ENXIO: a FIFO that no one reads.
    if (errno == ENXIO) {
      SetLastError(kErrorAccessDenied);
    } else {
      posix::SetLastErrorFromErrno();
    }
    return File();
  }
  struct stat st {};
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file.Reset();
    SetLastError(kErrorAccessDenied);
    return File();
  }
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags >= 0) fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(st.st_size);
  return File(file.Release());
}

bool TryMarkLogFileAlone(const File& file) {
  int result;
  while ((result = flock(static_cast<int>(file.Get()), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

void MarkLogFileInUse(const File& file) {
  while (flock(static_cast<int>(file.Get()), LOCK_SH) != 0 && errno == EINTR) {
  }
}

std::int64_t ReadLocalClockSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (localtime_r(&now, &local) == nullptr) return static_cast<std::int64_t>(now);
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

}  // namespace os
