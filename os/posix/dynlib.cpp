#include "os/dynlib.h"

#include <dlfcn.h>

#include "os/directory.h"
#include "os/posix/posix_util.h"

namespace os {

Library LoadDynamicLibrary(const std::string& path, std::string& reason) {
  // A name without "/" would be searched for along LD_LIBRARY_PATH; the
  // runtime search has found this very file.
  std::string absolute;
  if (!MakeAbsolutePath(path, absolute)) absolute = NativePathText(path);
  dlerror();
  void* library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    const char* text = dlerror();
    reason = text != nullptr ? text : "the library could not be loaded";
    SetLastError(kErrorModNotFound);
  }
  return library;
}

void* FindLibrarySymbol(Library library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void FreeDynamicLibrary(Library library) {
  if (library != nullptr) dlclose(library);
}
}  // namespace os
