#include "os/file_reading.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_os.h"

namespace os {
bool ReadFileBytes(const std::string& path, std::size_t maxBytes, std::string& data) {
  data.clear();
  const auto& files = fake::GetDisk().files;
  const auto it = files.find(path);
  if (path.empty() || it == files.end()) {
    // As the real backends leave it: the file was not found.
    fake::Get().lastError = 2;
    return false;
  }
  data = it->second.data.substr(0, maxBytes);
  return true;
}
bool ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data) {
  data.clear();
  const auto& files = fake::GetDisk().files;
  const auto it = files.find(path);
  if (path.empty() || it == files.end()) return false;
  if (offset < it->second.data.size()) data = it->second.data.substr(static_cast<std::size_t>(offset), size);
  ++fake::JavaOs().rangeReads;
  return true;
}
bool ResolveFileLinks(const std::string& path, std::string& resolved) {
  const auto& links = fake::GetDisk().links;
  const auto it = links.find(path);
  resolved = it == links.end() ? path : it->second;
  return !path.empty();
}
}  // namespace os
