#include "os/registry.h"

#include <cstring>
#include <memory>
#include <vector>

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_registry_write.h"

namespace fake {
namespace {
RegistryWriteState gRegistry;
std::vector<std::unique_ptr<RegistryKeyName>> gHandles;
ResetHook gReset([] {
  gRegistry = RegistryWriteState();
  gHandles.clear();
});

os::ErrorCode Status(os::ErrorCode status) {
  if (status != 0) Get().lastError = status;
  return status;
}

os::RegistryHandle NewHandle(const RegistryKeyName& name) {
  gHandles.push_back(std::make_unique<RegistryKeyName>(name));
  ++gRegistry.openKeys;
  return gHandles.back().get();
}

os::ErrorCode SetValue(os::RegistryHandle key, const std::string& name, RegistryValue value) {
  const auto error = gRegistry.setErrors.find(name);
  if (error != gRegistry.setErrors.end()) return Status(error->second);
  gRegistry.keys[*static_cast<RegistryKeyName*>(key)][name] = std::move(value);
  return 0;
}
}  // namespace

RegistryWriteState& RegistryWrite() { return gRegistry; }

bool CloseWrittenKey(os::RegistryHandle key) {
  for (const auto& handle : gHandles) {
    if (handle.get() != key) continue;
    --gRegistry.openKeys;
    return true;
  }
  return false;
}
}  // namespace fake

namespace os {

ErrorCode CreateRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  auto& r = fake::RegistryWrite();
  if (r.createError != 0) return fake::Status(r.createError);
  r.keys[{root, path}];
  key.Reset(fake::NewHandle({root, path}));
  return 0;
}

ErrorCode OpenRegistryKeyForWriting(RegistryRoot root, const std::string& path, RegistryKey& key) {
  auto& r = fake::RegistryWrite();
  if (r.openError != 0) return fake::Status(r.openError);
  if (r.keys.count({root, path}) == 0) return fake::Status(kErrorFileNotFound);
  key.Reset(fake::NewHandle({root, path}));
  return 0;
}

ErrorCode SetRegistryExpandString(RegistryHandle key, const std::string& name, const std::string& text) {
  return fake::SetValue(key, name, {fake::kRegExpandSz, std::string(text.c_str(), text.size() + 1)});
}

ErrorCode SetRegistryDword(RegistryHandle key, const std::string& name, std::uint32_t value) {
  std::string data(4, '\0');
  std::memcpy(data.data(), &value, 4);
  return fake::SetValue(key, name, {fake::kRegDword, data});
}

}  // namespace os
