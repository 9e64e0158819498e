#include "os/java_layout.h"

namespace os {

const char* JavaHomeRuntimeLibrary() { return "\\jre\\bin\\client\\jvm.dll"; }

std::vector<std::string> RuntimeLibraryLayouts() {
  return {"bin\\server\\jvm.dll", "bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll",
          "jre\\bin\\client\\jvm.dll"};
}

const char* JavaCommandName() { return "java.exe"; }

std::vector<std::string> InstalledRuntimeFolders() { return {}; }

const char* SplashScreenLibraryName() { return "splashscreen.dll"; }

}  // namespace os
