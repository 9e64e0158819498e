#include "formats/instance_request.h"

#include <cstdint>

#include "formats/bytes.h"

namespace corvid {

namespace {

constexpr std::string_view kMagic = "CVIR";

void AppendU32(std::string& bytes, std::uint32_t value) {
  std::vector<std::uint8_t> number;
  bytes::PutU32(number, value);
  bytes.append(number.begin(), number.end());
}

bool ReadU32(std::string_view& bytes, std::uint32_t& value) {
  if (bytes.size() < 4) return false;
  value = bytes::ReadU32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  bytes.remove_prefix(4);
  return true;
}

}  // namespace

bool EncodeInstanceRequest(const InstanceRequest& request, std::string& bytes) {
  if (request.arguments.size() > kMaxInstanceRequestArguments) return false;
  std::size_t size = kMagic.size() + 4 + 4 + request.workingFolder.size();
  for (const std::string& argument : request.arguments) {
    size += 4 + argument.size();
    if (size > kMaxInstanceRequestBytes) return false;
  }
  if (size > kMaxInstanceRequestBytes) return false;
  bytes.clear();
  bytes.reserve(size);
  bytes += kMagic;
  AppendU32(bytes, static_cast<std::uint32_t>(request.arguments.size() + 1));
  AppendU32(bytes, static_cast<std::uint32_t>(request.workingFolder.size()));
  bytes += request.workingFolder;
  for (const std::string& argument : request.arguments) {
    AppendU32(bytes, static_cast<std::uint32_t>(argument.size()));
    bytes += argument;
  }
  return true;
}

bool DecodeInstanceRequest(std::string_view bytes, InstanceRequest& request) {
  if (bytes.size() > kMaxInstanceRequestBytes || bytes.substr(0, kMagic.size()) != kMagic) return false;
  bytes.remove_prefix(kMagic.size());
  std::uint32_t count = 0;
  if (!ReadU32(bytes, count) || count == 0 || count > kMaxInstanceRequestArguments + 1) return false;
  InstanceRequest decoded;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!ReadU32(bytes, length) || length > bytes.size()) return false;
    std::string text(bytes.substr(0, length));
    bytes.remove_prefix(length);
    if (i == 0) {
      decoded.workingFolder = std::move(text);
    } else {
      decoded.arguments.push_back(std::move(text));
    }
  }
  if (!bytes.empty()) return false;
  request = std::move(decoded);
  return true;
}

}  // namespace corvid
