// Resources of the launcher's own executable: string slots and data blocks.
// On Windows they are PE resources; on POSIX the bundle that corvid-pack
// appends to the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/error.h"

namespace os {

// Whether the executable's own resources can be read at all. Absent: the file
// carries none (not a configured launcher). Unreadable: the file or its
// resources can't be had (no read right, no room to map it, /proc missing, a
// damaged bundle); error is the reason and detail, when not empty, says more.
// Either way every string would read as empty.
enum class ResourceState { Readable, Absent, Unreadable };
struct ResourceStatus {
  ResourceState state = ResourceState::Readable;
  ErrorCode error = kErrorSuccess;
  std::string detail;
};
ResourceStatus CheckResources();

// The UTF-8 text of string id, copied as LoadStringA copies: at most
// bufferSize - 1 bytes and a NUL into buffer, the number copied returned (a
// full buffer may end inside a character: ask again with a larger one); 0
// when the string is missing or empty (buffer then holds "").
int LoadStringResource(std::uint32_t id, char* buffer, int bufferSize);

struct DataResource {
  const std::uint8_t* data;
  std::size_t size;
};

// ReadFileStamp's text for the file the resources are read from (POSIX:
// the file mapped at start, even if another has taken its name since).
// False with the last error set.
bool ReadOwnExecutableStamp(std::string& stamp);

// The RT_RCDATA resource id, valid until the process ends; none when missing
// or when it can't be loaded.
std::optional<DataResource> FindDataResource(std::uint32_t id);

// The version information (RT_VERSION 1), valid until the process ends; none
// when missing (always on POSIX, whose launcher has none).
std::optional<DataResource> FindVersionResource();

}  // namespace os
