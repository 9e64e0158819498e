// The system registry: reading for the runtime search, writing for the
// service installation, through one key type. POSIX has none: every key is
// missing there and nothing can be written. Results are Win32 error codes
// (0 success, 2 not found, 234 more data, 259 no more items); a failing
// write also sets the thread's last error to its status, so that the report
// names the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/error.h"
#include "os/owned_handle.h"

namespace os {

// A predefined root key. The Win32 backend uses the system's own handle
// value for it: on 64-bit Windows HKEY_LOCAL_MACHINE is the sign-extended
// 0xFFFFFFFF80000002, which a zero-extended 0x80000002 is not.
enum class RegistryRoot { LocalMachine, CurrentUser };

// Which of the two registry views of a 64-bit system a key is read from
// (KEY_WOW64_64KEY, KEY_WOW64_32KEY); Default is the process's own view.
enum class RegistryView { Default, Bits64, Bits32 };

using RegistryHandle = void*;
void CloseRegistryKey(RegistryHandle key);
using RegistryKey = Owned<RegistryHandle, CloseRegistryKey>;

constexpr std::uint32_t kRegistryString = 1;        // REG_SZ
constexpr std::uint32_t kRegistryExpandString = 2;  // REG_EXPAND_SZ

// Every opening takes root, path, then what it asks for, and puts the
// opened key into key (left as it was on failure).

// Opens path under root in the given view for reading (KEY_READ).
ErrorCode OpenRegistryKeyForReading(RegistryRoot root, const std::string& path, RegistryView view,
                                    RegistryKey& key);
// Creates the key (an existing one is opened) with full access, non-volatile.
ErrorCode CreateRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key);
// Opens an existing key for writing (KEY_WRITE).
ErrorCode OpenRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key);

// The value name of key: its type and data. Data longer than maxBytes - 1
// characters (a string's NUL included in maxBytes) fails with
// kErrorMoreData. String data loses its terminating NULs.
ErrorCode QueryRegistryValue(RegistryHandle key, const std::string& name, std::uint32_t& type,
                             std::string& data, std::size_t maxBytes);

// The name of subkey index (from 0), at most maxBytes - 1 characters.
ErrorCode EnumerateRegistrySubkey(RegistryHandle key, std::uint32_t index, std::string& name,
                                  std::size_t maxBytes);

// REG_EXPAND_SZ; the size stored counts the terminating NUL.
ErrorCode SetRegistryExpandString(RegistryHandle key, const std::string& name, const std::string& text);
ErrorCode SetRegistryDword(RegistryHandle key, const std::string& name, std::uint32_t value);

}  // namespace os
