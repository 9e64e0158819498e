#include "os/registry.h"

#include <windows.h>

#include <vector>

namespace os {

namespace {

HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Registry calls return their status without setting the last error; the
// writes of an installation report it, so they set it.
ErrorCode WriteStatus(LONG status) {
  if (status != ERROR_SUCCESS) ::SetLastError(static_cast<DWORD>(status));
  return static_cast<ErrorCode>(status);
}

}  // namespace

void CloseRegistryKey(RegistryHandle key) { ::RegCloseKey(static_cast<HKEY>(key)); }

ErrorCode OpenRegistryKeyForReading(RegistryRoot root, const std::string& path, RegistryView view,
                                    RegistryKey& key) {
  REGSAM access = KEY_READ;
  if (view == RegistryView::Bits64) access |= KEY_WOW64_64KEY;
  if (view == RegistryView::Bits32) access |= KEY_WOW64_32KEY;
  HKEY opened = nullptr;
  const LONG result = ::RegOpenKeyExA(RootKey(root), path.c_str(), 0, access, &opened);
  if (result == ERROR_SUCCESS) key.Reset(opened);
  return static_cast<ErrorCode>(result);
}

ErrorCode CreateRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  HKEY created = nullptr;
  const LONG status = ::RegCreateKeyExA(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) key.Reset(created);
  return WriteStatus(status);
}

ErrorCode OpenRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(RootKey(root), path.c_str(), 0, KEY_WRITE, &opened);
  if (status == ERROR_SUCCESS) key.Reset(opened);
  return WriteStatus(status);
}

ErrorCode QueryRegistryValue(RegistryHandle key, const std::string& name, std::uint32_t& type,
                             std::string& data, std::size_t maxBytes) {
  data.clear();
  type = 0;
  if (key == nullptr || maxBytes == 0) return ERROR_INVALID_HANDLE;
  std::vector<BYTE> buffer(maxBytes, 0);
  DWORD valueType = 0;
  DWORD size = static_cast<DWORD>(maxBytes);
  const LONG result =
      ::RegQueryValueExA(static_cast<HKEY>(key), name.c_str(), nullptr, &valueType, buffer.data(), &size);
  if (result != ERROR_SUCCESS) return static_cast<ErrorCode>(result);
  type = valueType;
  std::size_t length = size <= maxBytes ? size : maxBytes;
  if (valueType == REG_SZ || valueType == REG_EXPAND_SZ) {
    // The stored data need not end in a NUL; it must still fit with one.
    while (length > 0 && buffer[length - 1] == 0) --length;
    if (length > maxBytes - 1) return ERROR_MORE_DATA;
  }
  data.assign(reinterpret_cast<const char*>(buffer.data()), length);
  return ERROR_SUCCESS;
}

ErrorCode EnumerateRegistrySubkey(RegistryHandle key, std::uint32_t index, std::string& name,
                                  std::size_t maxBytes) {
  name.clear();
  if (key == nullptr || maxBytes == 0) return ERROR_INVALID_HANDLE;
  std::vector<char> buffer(maxBytes, '\0');
  DWORD length = static_cast<DWORD>(maxBytes);
  const LONG result = ::RegEnumKeyExA(static_cast<HKEY>(key), index, buffer.data(), &length, nullptr,
                                      nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return static_cast<ErrorCode>(result);
  name.assign(buffer.data(), length < maxBytes ? length : maxBytes - 1);
  return ERROR_SUCCESS;
}

ErrorCode SetRegistryExpandString(RegistryHandle key, const std::string& name, const std::string& text) {
  return WriteStatus(::RegSetValueExA(static_cast<HKEY>(key), name.c_str(), 0, REG_EXPAND_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1)));
}

ErrorCode SetRegistryDword(RegistryHandle key, const std::string& name, std::uint32_t value) {
  const DWORD data = value;
  return WriteStatus(::RegSetValueExA(static_cast<HKEY>(key), name.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&data), sizeof data));
}

}  // namespace os
