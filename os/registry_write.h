// Writing the registry: the keys and values of a service installation.
// Statuses are Win32 numbers (0 success); a failing call also sets the
// thread's last error to its status, so that the report names the cause.
#pragma once

#include <cstdint>
#include <string>

#include "os/error.h"
#include "os/owned_handle.h"

namespace os {

// A predefined root key. The backend maps it to the system's own handle
// value: on 64-bit Windows HKEY_LOCAL_MACHINE is the sign-extended
// 0xFFFFFFFF80000002, which a zero-extended 0x80000002 is not.
enum class RegistryHive { LocalMachine };
constexpr RegistryHive kLocalMachineHive = RegistryHive::LocalMachine;

using RegistryKeyHandle = void*;
void CloseRegistryKeyHandle(RegistryKeyHandle key);
using RegistryKeyOwner = Owned<RegistryKeyHandle, CloseRegistryKeyHandle>;

// Creates the key (an existing one is opened) with full access, non-volatile.
ErrorCode CreateRegistryKeyAt(RegistryHive hive, const std::string& path, RegistryKeyOwner& key);
// Opens an existing key for writing (KEY_WRITE).
ErrorCode OpenRegistryKeyForWrite(RegistryHive hive, const std::string& path, RegistryKeyOwner& key);
// REG_EXPAND_SZ; the size stored counts the terminating NUL.
ErrorCode SetRegistryExpandString(RegistryKeyHandle key, const std::string& name, const std::string& text);
ErrorCode SetRegistryDword(RegistryKeyHandle key, const std::string& name, std::uint32_t value);

}  // namespace os
