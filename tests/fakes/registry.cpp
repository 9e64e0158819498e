#include "os/registry.h"

#include <cctype>

#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_registry_write.h"

namespace os {
namespace {
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A key of the one stored tree, by its stored path.
ErrorCode OpenStoredKey(const std::string& path, RegistryKey& key) {
  auto& s = fake::JavaOs();
  s.registryOpens.push_back(path);
  for (auto& [keyPath, data] : s.registryKeys) {
    if (SameKey(keyPath, path)) {
      key.Reset(&keyPath);
      ++s.openRegistryKeys;
      return kErrorSuccess;
    }
  }
  return kErrorFileNotFound;
}
}  // namespace

// The fake machine is a 64-bit one: the 32-bit view of HKLM\Software\X is
// the key Software\WOW6432Node\X, and keys of HKEY_CURRENT_USER are kept
// below "HKCU\" (one view, as Windows shares HKCU\Software between them).
ErrorCode OpenRegistryKeyForReading(RegistryRoot root, const std::string& path, RegistryView view,
                                    RegistryKey& key) {
  std::string stored = path;
  if (root == RegistryRoot::CurrentUser) {
    stored = "HKCU\\" + path;
  } else if (view == RegistryView::Bits32) {
    const std::size_t cut = path.find('\\');
    const std::string first = path.substr(0, cut);
    stored = SameKey(first, "Software") && cut != std::string::npos
                 ? first + "\\WOW6432Node" + path.substr(cut)
                 : "WOW6432Node\\" + path;
  }
  return OpenStoredKey(stored, key);
}

// Keys opened for writing live in the written registry of
// fake_registry_write.h; every other key is one of the tree read here.
void CloseRegistryKey(RegistryHandle key) {
  if (!fake::CloseWrittenKey(key)) --fake::JavaOs().openRegistryKeys;
}

ErrorCode QueryRegistryValue(RegistryHandle key, const std::string& name, std::uint32_t& type,
                             std::string& data, std::size_t maxBytes) {
  type = 0;
  data.clear();
  if (key == nullptr) return kErrorInvalidHandle;
  for (auto& [keyPath, keyData] : fake::JavaOs().registryKeys) {
    if (&keyPath != key) continue;
    for (const auto& [valueName, value] : keyData.values) {
      if (!SameKey(valueName, name)) continue;
      if (value.second.size() + 1 > maxBytes) return kErrorMoreData;
      type = value.first;
      data = value.second;
      return kErrorSuccess;
    }
    return kErrorFileNotFound;
  }
  return kErrorInvalidHandle;
}

ErrorCode EnumerateRegistrySubkey(RegistryHandle key, std::uint32_t index, std::string& name,
                                  std::size_t maxBytes) {
  name.clear();
  if (key == nullptr) return kErrorInvalidHandle;
  const std::string parent = *static_cast<std::string*>(key) + "\\";
  std::uint32_t seen = 0;
  for (const auto& entry : fake::JavaOs().registryKeys) {
    const std::string& path = entry.first;
    if (path.size() <= parent.size() || !SameKey(path.substr(0, parent.size()), parent)) continue;
    const std::string rest = path.substr(parent.size());
    if (rest.find('\\') != std::string::npos) continue;
    if (seen++ == index) {
      if (rest.size() + 1 > maxBytes) return kErrorMoreData;
      name = rest;
      return kErrorSuccess;
    }
  }
  return kErrorNoMoreItems;
}
}  // namespace os
