#include "os/random.h"

#include <sys/random.h>

#include <cerrno>

#include "os/posix/posix_util.h"

namespace os {

bool ReadRandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace os
