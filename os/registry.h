// Reading the system registry. POSIX has none: every key is missing there.
// Results are Win32 error codes (0 success, 2 not found, 234 more data,
// 259 no more items).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/error.h"

namespace os {

enum class RegistryRoot { LocalMachine, CurrentUser };

// Which of the two registry views of a 64-bit system a key is read from
// (KEY_WOW64_64KEY, KEY_WOW64_32KEY); Default is the process's own view.
enum class RegistryView { Default, Bits64, Bits32 };

using RegistryHandle = void*;

constexpr std::uint32_t kRegistryString = 1;        // REG_SZ
constexpr std::uint32_t kRegistryExpandString = 2;  // REG_EXPAND_SZ

// Opens path under root for reading (KEY_READ).
ErrorCode OpenRegistryKeyForReading(RegistryRoot root, const std::string& path, RegistryHandle& key);
// The same in the given view.
ErrorCode OpenRegistryKeyForReading(RegistryRoot root, const std::string& path, RegistryView view,
                                    RegistryHandle& key);
void CloseRegistryKey(RegistryHandle key);

// The value name of key: its type and data. Data longer than maxBytes - 1
// characters (a string's NUL included in maxBytes) fails with
// kErrorMoreData. String data loses its terminating NULs.
ErrorCode QueryRegistryValue(RegistryHandle key, const std::string& name, std::uint32_t& type,
                             std::string& data, std::size_t maxBytes);

// The name of subkey index (from 0), at most maxBytes - 1 characters.
ErrorCode EnumerateRegistrySubkey(RegistryHandle key, std::uint32_t index, std::string& name,
                                  std::size_t maxBytes);

// Owns an open key; closes it when it goes.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  ErrorCode Open(RegistryRoot root, const std::string& path) {
    Close();
    return OpenRegistryKeyForReading(root, path, handle_);
  }
  ErrorCode Open(RegistryRoot root, const std::string& path, RegistryView view) {
    Close();
    return OpenRegistryKeyForReading(root, path, view, handle_);
  }
  void Close() {
    if (handle_ != nullptr) CloseRegistryKey(handle_);
    handle_ = nullptr;
  }
  RegistryHandle get() const { return handle_; }

 private:
  RegistryHandle handle_ = nullptr;
};

}  // namespace os
