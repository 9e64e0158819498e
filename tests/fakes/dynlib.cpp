#include "os/dynlib.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_os.h"

namespace os {
Library LoadDynamicLibrary(const std::string& path, std::string& reason) {
  auto& s = fake::JavaOs();
  s.loadedPaths.push_back(path);
  const auto it = s.libraries.find(path);
  if (it == s.libraries.end()) {
    reason = "not a library: " + path;
    fake::Get().lastError = kErrorBadExeFormat;
    return nullptr;
  }
  return &it->second;
}
void* FindLibrarySymbol(Library library, const char* name) {
  if (library == nullptr) return nullptr;
  const auto& symbols = static_cast<fake::Library*>(library)->symbols;
  const auto it = symbols.find(name);
  return it == symbols.end() ? nullptr : it->second;
}
void FreeDynamicLibrary(Library library) { fake::JavaOs().freedLibraries.push_back(library); }
}  // namespace os
