// The instance channel on POSIX: a stream socket named after the instance
// in the folder of the instance locks (the user's own, mode 0700, so no
// other user can reach it), and each peer's user checked again through
// SO_PEERCRED. The sender writes its request and shuts its side; the end of
// the stream ends the request, and one byte answers it.
#include "os/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "formats/bytes.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

// A sender that stops writing halfway must not hold the instance's other
// starts for long.
constexpr int kReceiveTimeoutMs = 5000;
constexpr char kTaken = 'Y';
constexpr char kRefused = 'N';

struct Channel {
  posix::Fd listener;
  posix::Fd peer;
};

bool SocketAddress(const std::string& name, sockaddr_un& address) {
  std::string directory;
  if (!posix::LockDirectory(directory)) return false;
  static const char kHex[] = "0123456789abcdef";
  std::uint64_t hash = corvid::bytes::NameHash(name);
  std::string file = "instance-0000000000000000.sock";
  for (int i = 24; i >= 9; --i, hash >>= 4) file[static_cast<std::size_t>(i)] = kHex[hash & 15];
  const std::string path = directory + "/" + file;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    SetLastError(kErrorFilenameTooLong);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline has passed.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0) {
      SetLastError(kErrorPipeBusy);
      return false;
    }
    if (errno != EINTR) {
      posix::SetLastErrorFromErrno();
      return false;
    }
  }
}

bool IsOwnUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// The whole request, up to the end of the sender's stream.
bool ReadRequest(int fd, std::size_t maxBytes, std::string& request) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
  request.clear();
  char buffer[4096];
  for (;;) {
    if (!WaitReady(fd, POLLIN, deadline)) return false;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (request.size() + static_cast<std::size_t>(got) > maxBytes) return false;
    request.append(buffer, static_cast<std::size_t>(got));
  }
}

void Answer(int fd, char answer) {
  // A sender that has gone must not end this process with SIGPIPE.
  (void)send(fd, &answer, 1, MSG_NOSIGNAL);
}

}  // namespace

void CloseInstanceChannel(InstanceChannelHandle channel) { delete static_cast<Channel*>(channel); }

InstanceChannel OpenInstanceChannel(const std::string& name) {
  sockaddr_un address;
  if (!SocketAddress(name, address)) return InstanceChannel();
  posix::Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    posix::SetLastErrorFromErrno();
    return InstanceChannel();
  }
  // The caller holds the instance's lock, so a socket already there is one
  // that an ended instance left.
  struct stat existing;
  if (lstat(address.sun_path, &existing) == 0 && S_ISSOCK(existing.st_mode)) unlink(address.sun_path);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.Get(), 16) != 0) {
    posix::SetLastErrorFromErrno();
    return InstanceChannel();
  }
  auto* channel = new Channel;
  channel->listener = std::move(listener);
  return InstanceChannel(channel);
}

bool ReceiveInstanceRequest(InstanceChannelHandle handle, std::size_t maxBytes, std::string& request) {
  auto* channel = static_cast<Channel*>(handle);
  for (;;) {
    channel->peer.Reset();
    const int peer = accept4(channel->listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    channel->peer.Reset(peer);
    if (!IsOwnUser(peer) || !ReadRequest(peer, maxBytes, request)) {
      Answer(peer, kRefused);
      continue;
    }
    return true;
  }
}

void AnswerInstanceRequest(InstanceChannelHandle handle, bool taken) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel->peer) return;
  Answer(channel->peer.Get(), taken ? kTaken : kRefused);
  channel->peer.Reset();
}

bool SendInstanceRequest(const std::string& name, const std::string& request, std::uint32_t timeoutMs) {
  sockaddr_un address;
  if (!SocketAddress(name, address)) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  posix::Fd fd;
  for (;;) {
    fd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      posix::SetLastErrorFromErrno();
      return false;
    }
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // The instance took its lock but may not have made its channel yet.
    if ((errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) || RemainingMs(deadline) == 0) {
      posix::SetLastErrorFromErrno();
      return false;
    }
    usleep(10 * 1000);
  }
  // Only the user's own instance may learn the arguments.
  if (!IsOwnUser(fd.Get())) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!WaitReady(fd.Get(), POLLOUT, deadline)) return false;
    const ssize_t wrote = send(fd.Get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    sent += static_cast<std::size_t>(wrote);
  }
  shutdown(fd.Get(), SHUT_WR);
  char answer = 0;
  for (;;) {
    if (!WaitReady(fd.Get(), POLLIN, deadline)) return false;
    const ssize_t got = recv(fd.Get(), &answer, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 1 && answer == kTaken) return true;
    SetLastError(kErrorBrokenPipe);
    return false;
  }
}

}  // namespace os
