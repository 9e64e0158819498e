// Fake registry for writing: keys by root and path, values by name with
// their type and stored bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "os/registry.h"

namespace fake {

constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegDword = 4;

struct RegistryValue {
  std::uint32_t type;
  std::string data;  // the bytes stored, a string's NUL included
};

using RegistryKeyName = std::pair<os::RegistryRoot, std::string>;

struct RegistryWriteState {
  std::map<RegistryKeyName, std::map<std::string, RegistryValue>> keys;
  // Non-zero: the call fails with this status.
  os::ErrorCode createError = 0;
  os::ErrorCode openError = 0;
  std::map<std::string, os::ErrorCode> setErrors;  // by value name
  int openKeys = 0;  // handles not yet closed
};

RegistryWriteState& RegistryWrite();
// Closes key when it was opened for writing (the seam has one close for
// every key); false for a key of the tree the runtime search reads.
bool CloseWrittenKey(os::RegistryHandle key);

}  // namespace fake
