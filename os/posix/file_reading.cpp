#include "os/file_reading.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "os/directory.h"
#include "os/owned_handle.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

// A regular file only: a FIFO or a device where a runtime's file is expected
// must not hold up the search.
StdFile OpenRegularStream(const std::string& path) {
  posix::Fd fd(posix::OpenRegularFile(path));
  if (!fd) return StdFile();
  std::FILE* file = fdopen(fd.Get(), "rb");
  if (file != nullptr) fd.Release();  // the stream owns it now
  return StdFile(file);
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::size_t maxBytes, std::string& data) {
  data.clear();
  const StdFile file = OpenRegularStream(path);
  if (!file) return false;
  std::vector<char> buffer(64 * 1024);
  while (data.size() < maxBytes) {
    const std::size_t want = maxBytes - data.size() < buffer.size() ? maxBytes - data.size() : buffer.size();
    const std::size_t got = std::fread(buffer.data(), 1, want, file.Get());
    data.append(buffer.data(), got);
    if (got < want) return std::ferror(file.Get()) == 0;
  }
  return true;
}

bool ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data) {
  data.clear();
  const StdFile file = OpenRegularStream(path);
  if (!file || fseeko(file.Get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  data.resize(size);
  const std::size_t got = std::fread(&data[0], 1, size, file.Get());
  data.resize(got);
  return got == size || std::ferror(file.Get()) == 0;
}

bool ResolveFileLinks(const std::string& path, std::string& resolved) {
  resolved.clear();
  if (path.empty()) return false;
  std::unique_ptr<char, void (*)(void*)> real(realpath(NativePathText(path).c_str(), nullptr), free);
  if (!real) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  resolved = real.get();
  return true;
}

}  // namespace os
