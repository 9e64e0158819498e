#include "os/registry_write.h"

#include <windows.h>

namespace os {

namespace {

// Registry calls return their status without setting the last error.
ErrorCode Status(LONG status) {
  if (status != ERROR_SUCCESS) ::SetLastError(static_cast<DWORD>(status));
  return static_cast<ErrorCode>(status);
}

HKEY Hive(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::LocalMachine:
      return HKEY_LOCAL_MACHINE;
  }
  return nullptr;
}

}  // namespace

void CloseRegistryKeyHandle(RegistryKeyHandle key) {
  if (key != nullptr) ::RegCloseKey(static_cast<HKEY>(key));
}

ErrorCode CreateRegistryKeyAt(RegistryHive hive, const std::string& path, RegistryKeyOwner& key) {
  HKEY created = nullptr;
  const LONG status = ::RegCreateKeyExA(Hive(hive), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) key.Reset(created);
  return Status(status);
}

ErrorCode OpenRegistryKeyForWrite(RegistryHive hive, const std::string& path, RegistryKeyOwner& key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(Hive(hive), path.c_str(), 0, KEY_WRITE, &opened);
  if (status == ERROR_SUCCESS) key.Reset(opened);
  return Status(status);
}

ErrorCode SetRegistryExpandString(RegistryKeyHandle key, const std::string& name, const std::string& text) {
  return Status(::RegSetValueExA(static_cast<HKEY>(key), name.c_str(), 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)));
}

ErrorCode SetRegistryDword(RegistryKeyHandle key, const std::string& name, std::uint32_t value) {
  const DWORD data = value;
  return Status(::RegSetValueExA(static_cast<HKEY>(key), name.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&data), sizeof data));
}

}  // namespace os
