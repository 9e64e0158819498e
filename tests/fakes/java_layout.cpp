#include "os/java_layout.h"
#include "tests/fakes/fake_java_os.h"

// The fake machine is a Windows one.
namespace os {
const char* JavaHomeRuntimeLibrary() { return "\\jre\\bin\\client\\jvm.dll"; }
std::vector<std::string> RuntimeLibraryLayouts() {
  return {"bin\\server\\jvm.dll", "bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll",
          "jre\\bin\\client\\jvm.dll"};
}
const char* JavaCommandName() { return "java.exe"; }
std::vector<std::string> InstalledRuntimeFolders() { return fake::JavaOs().runtimeFolders; }
const char* SplashScreenLibraryName() { return "splashscreen.dll"; }
}  // namespace os
