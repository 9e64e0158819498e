#include "os/java_layout.h"

namespace os {

const char* JavaHomeRuntimeLibrary() { return "/lib/server/libjvm.so"; }

namespace {
// The folder name of the processor under a Java 8 home's jre/lib.
#if defined(__x86_64__)
constexpr const char* kJreArch = "amd64";
#elif defined(__i386__)
constexpr const char* kJreArch = "i386";
#elif defined(__aarch64__)
constexpr const char* kJreArch = "aarch64";
#else
constexpr const char* kJreArch = "";
#endif
}  // namespace

std::vector<std::string> RuntimeLibraryLayouts() {
  std::vector<std::string> layouts = {"lib/server/libjvm.so", "lib/client/libjvm.so"};
  if (*kJreArch != '\0') {
    layouts.push_back(std::string("jre/lib/") + kJreArch + "/server/libjvm.so");
    layouts.push_back(std::string("jre/lib/") + kJreArch + "/client/libjvm.so");
  }
  return layouts;
}

const char* JavaCommandName() { return "java"; }

std::vector<std::string> InstalledRuntimeFolders() { return {"/usr/lib/jvm"}; }

const char* SplashScreenLibraryName() { return "libsplashscreen.so"; }

}  // namespace os
