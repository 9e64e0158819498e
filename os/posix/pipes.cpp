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
  std::string path;
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> closed{false};
};

Fifo* AsFifo(PipeHandle pipe) { return static_cast<Fifo*>(pipe); }

void CloseFds(Fifo* fifo) {
  if (fifo->fd >= 0) close(fifo->fd);
  if (fifo->wake[0] >= 0) close(fifo->wake[0]);
  if (fifo->wake[1] >= 0) close(fifo->wake[1]);
}

// The folder is the user's own and closed to everybody else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 0077) == 0;
}

// The name still leads to the FIFO that was opened, and the FIFO is the
// user's own.
bool NameLeadsToOpenedFifo(const Fifo* fifo) {
  struct stat st {};
  return lstat(fifo->path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
         st.st_dev == fifo->device && st.st_ino == fifo->inode;
}

void RemoveNames(const Fifo* fifo) {
  unlink(fifo->path.c_str());
  rmdir(fifo->folder.c_str());
}

}  // namespace

std::string CapturePipeName(std::uint32_t processId, const std::string& unique) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/corvid-" + std::to_string(processId) + "-" + unique + "/pipe";
}

PipeHandle CreateCapturePipeServer(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (name.empty() || slash == std::string::npos || slash == 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  auto* fifo = new (std::nothrow) Fifo;
  if (fifo == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  fifo->path = name;
  fifo->folder = name.substr(0, slash);
  // A folder of that name made by anyone before us is refused, never used.
  if (mkdir(fifo->folder.c_str(), 0700) != 0) {
    SetLastError(errno == EEXIST ? kErrorPipeBusy : posix::FromErrno(errno));
    delete fifo;
    return nullptr;
  }
  if (!IsPrivateFolder(fifo->folder)) {
    SetLastError(kErrorAccessDenied);
    rmdir(fifo->folder.c_str());
    delete fifo;
    return nullptr;
  }
  if (mkfifo(name.c_str(), 0600) != 0) {
    SetLastError(errno == EEXIST ? kErrorPipeBusy : posix::FromErrno(errno));
    rmdir(fifo->folder.c_str());
    delete fifo;
    return nullptr;
  }
  // Opening the read end without O_NONBLOCK would wait for the writer.
  fifo->fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fifo->fd < 0 || pipe2(fifo->wake, O_CLOEXEC) != 0) {
    posix::SetLastErrorFromErrno();
    CloseFds(fifo);
    RemoveNames(fifo);
    delete fifo;
    return nullptr;
  }
  // What was opened must be the FIFO just made: the user's own, still under
  // its name.
  struct stat st {};
  if (fstat(fifo->fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    SetLastError(kErrorAccessDenied);
    CloseFds(fifo);
    RemoveNames(fifo);
    delete fifo;
    return nullptr;
  }
  fifo->device = st.st_dev;
  fifo->inode = st.st_ino;
  if (!NameLeadsToOpenedFifo(fifo)) {
    SetLastError(kErrorAccessDenied);
    CloseFds(fifo);
    RemoveNames(fifo);
    delete fifo;
    return nullptr;
  }
  fcntl(fifo->fd, F_SETFL, fcntl(fifo->fd, F_GETFL) & ~O_NONBLOCK);
  return fifo;
}

bool ReadPipeClientProcessId(PipeHandle pipe, std::uint32_t& processId) {
  const Fifo* fifo = AsFifo(pipe);
  if (!IsPrivateFolder(fifo->folder) || !NameLeadsToOpenedFifo(fifo)) {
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
    pollfd fds[2] = {{fifo->fd, POLLIN, 0}, {fifo->wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (fds[1].revents != 0 || fifo->closed.load()) {
      SetLastError(kErrorPipeNotConnected);
      return false;
    }
    const ssize_t n = ::read(fifo->fd, buffer, size);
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
  while (write(fifo->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // The names go at once; the writer's writes fail once the read end is
  // released.
  RemoveNames(fifo);
}

void ReleasePipe(PipeHandle pipe) {
  Fifo* fifo = AsFifo(pipe);
  CloseFds(fifo);
  delete fifo;
}

}  // namespace os
