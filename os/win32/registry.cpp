#include "os/registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "os/win32/wide_text.h"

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
  const LONG result = ::RegOpenKeyExW(RootKey(root), Widen(path).c_str(), 0, access, &opened);
  if (result == ERROR_SUCCESS) key.Reset(opened);
  return static_cast<ErrorCode>(result);
}

ErrorCode CreateRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  HKEY created = nullptr;
  const LONG status = ::RegCreateKeyExW(RootKey(root), Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) key.Reset(created);
  return WriteStatus(status);
}

ErrorCode OpenRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExW(RootKey(root), Widen(path).c_str(), 0, KEY_WRITE, &opened);
  if (status == ERROR_SUCCESS) key.Reset(opened);
  return WriteStatus(status);
}

ErrorCode QueryRegistryValue(RegistryHandle key, const std::string& name, std::uint32_t& type,
                             std::string& data, std::size_t maxBytes) {
  data.clear();
  type = 0;
  if (key == nullptr || maxBytes == 0) return ERROR_INVALID_HANDLE;
  // Room for maxBytes UTF-16 units: a string is limited by its characters,
  // whatever its UTF-8 form takes; other data by its bytes.
  std::vector<BYTE> buffer(maxBytes * sizeof(wchar_t), 0);
  DWORD valueType = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  const LONG result = ::RegQueryValueExW(static_cast<HKEY>(key), Widen(name).c_str(), nullptr, &valueType,
                                         buffer.data(), &size);
  if (result != ERROR_SUCCESS) return static_cast<ErrorCode>(result);
  type = valueType;
  if (valueType == REG_SZ || valueType == REG_EXPAND_SZ) {
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(&text[0], buffer.data(), text.size() * sizeof(wchar_t));
    // The stored data need not end in a NUL; it must still fit with one.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (text.size() > maxBytes - 1) return ERROR_MORE_DATA;
    data = Narrow(text);
    return ERROR_SUCCESS;
  }
  if (size > maxBytes) return ERROR_MORE_DATA;
  data.assign(reinterpret_cast<const char*>(buffer.data()), size);
  return ERROR_SUCCESS;
}

ErrorCode EnumerateRegistrySubkey(RegistryHandle key, std::uint32_t index, std::string& name,
                                  std::size_t maxBytes) {
  name.clear();
  if (key == nullptr || maxBytes == 0) return ERROR_INVALID_HANDLE;
  std::wstring buffer(maxBytes, L'\0');
  DWORD length = static_cast<DWORD>(maxBytes);
  const LONG result = ::RegEnumKeyExW(static_cast<HKEY>(key), index, &buffer[0], &length, nullptr, nullptr,
                                      nullptr, nullptr);
  if (result != ERROR_SUCCESS) return static_cast<ErrorCode>(result);
  buffer.resize(length < maxBytes ? length : maxBytes - 1);
  name = Narrow(buffer);
  return ERROR_SUCCESS;
}

ErrorCode SetRegistryExpandString(RegistryHandle key, const std::string& name, const std::string& text) {
  const std::wstring wide = Widen(text);
  return WriteStatus(::RegSetValueExW(static_cast<HKEY>(key), Widen(name).c_str(), 0, REG_EXPAND_SZ,
                                      reinterpret_cast<const BYTE*>(wide.c_str()),
                                      static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))));
}

ErrorCode SetRegistryDword(RegistryHandle key, const std::string& name, std::uint32_t value) {
  const DWORD data = value;
  return WriteStatus(::RegSetValueExW(static_cast<HKEY>(key), Widen(name).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&data), sizeof data));
}

}  // namespace os
