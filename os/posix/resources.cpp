// The resources of the Linux launcher are the bundle that corvid-pack
// appends to the executable; the file is mapped once and stays mapped.
#include "os/resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "formats/bundle_format.h"
#include "os/posix/posix_util.h"

namespace os {

namespace {

struct LoadedBundle {
  corvid::bundle::View view;
  ResourceStatus status;
  std::string stamp;  // of the file mapped, empty when it couldn't be had
};

const LoadedBundle& Bundle() {
  static const LoadedBundle loaded = [] {
    LoadedBundle result;
    const auto fail = [&result](ErrorCode error, std::string detail = std::string()) {
      result.status = ResourceStatus{ResourceState::Unreadable, error, std::move(detail)};
      return result;
    };
    posix::Fd file(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!file) return fail(posix::FromErrno(errno));
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) return fail(posix::FromErrno(errno));
    result.stamp = posix::StampOf(st);
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0) : MAP_FAILED;
    const int mapError = size > 0 ? errno : EINVAL;
    file.Reset();  // the mapping stays without it
    if (map == MAP_FAILED) return fail(posix::FromErrno(mapError));
    std::string error;
    switch (corvid::bundle::FindBundle(static_cast<const std::uint8_t*>(map), size, result.view, error)) {
      case corvid::bundle::FindResult::Found:
        return result;  // stays mapped: the entries point into it
      case corvid::bundle::FindResult::Missing:
        munmap(map, size);
        // What usually takes it: strip and objcopy write the ELF image alone.
        result.status = ResourceStatus{ResourceState::Absent, kErrorResourceDataNotFound,
                                       "no configuration bundle follows its ELF image: strip removes the one "
                                       "corvid-pack appends; pack the launcher again"};
        return result;
      case corvid::bundle::FindResult::Damaged:
        break;
    }
    munmap(map, size);
    return fail(kErrorInvalidData, error);
  }();
  return loaded;
}

}  // namespace

ResourceStatus CheckResources() { return Bundle().status; }

int LoadStringResource(std::uint32_t id, char* buffer, int bufferSize) {
  if (bufferSize <= 0) return 0;
  buffer[0] = '\0';
  const corvid::bundle::Entry* entry = corvid::bundle::FindString(Bundle().view, id);
  if (entry == nullptr) return 0;
  const std::size_t room = static_cast<std::size_t>(bufferSize) - 1;
  const std::size_t n = entry->size < room ? entry->size : room;
  std::memcpy(buffer, entry->data, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool ReadOwnExecutableStamp(std::string& stamp) {
  const LoadedBundle& bundle = Bundle();
  if (bundle.stamp.empty()) {
    SetLastError(bundle.status.error != kErrorSuccess ? bundle.status.error : kErrorResourceDataNotFound);
    return false;
  }
  stamp = bundle.stamp;
  return true;
}

std::optional<DataResource> FindVersionResource() { return std::nullopt; }

std::optional<DataResource> FindDataResource(std::uint32_t id) {
  const corvid::bundle::Entry* entry = corvid::bundle::FindBlock(Bundle().view, id);
  if (entry == nullptr) return std::nullopt;
  return DataResource{entry->data, entry->size};
}

}  // namespace os
