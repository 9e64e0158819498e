// What a later start of a single-instance application hands the running
// one: its working folder and its arguments, as bytes on the instance
// channel. Bounded on both sides, so a hostile or broken peer can't make
// either end hold more than kMaxInstanceRequestBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

constexpr std::size_t kMaxInstanceRequestBytes = 1024 * 1024;
constexpr std::size_t kMaxInstanceRequestArguments = 8192;

struct InstanceRequest {
  std::string workingFolder;
  std::vector<std::string> arguments;
};

// "CVIR", then the number of texts, then each text as its length and its
// bytes (little-endian 32-bit numbers); the working folder is the first
// text. False when the request is over the bounds.
bool EncodeInstanceRequest(const InstanceRequest& request, std::string& bytes);

// The reverse; false for anything that is not one whole request within the
// bounds (nothing may follow it).
bool DecodeInstanceRequest(std::string_view bytes, InstanceRequest& request);

}  // namespace corvid
