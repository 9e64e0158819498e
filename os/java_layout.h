// Where a Java runtime keeps its files on this platform: the VM library
// below a home, the java command's name, the system's folders of homes.
// Facts of the runtimes, not calls: the runtime search combines them with
// the paths it finds.
#pragma once

#include <string>
#include <vector>

namespace os {

// Where a runtime home keeps its VM library ("\jre\bin\client\jvm.dll" on
// Windows, "/lib/server/libjvm.so" on POSIX), appended to JAVA_HOME.
const char* JavaHomeRuntimeLibrary();

// Where runtimes old and new keep the VM library below their home, relative
// and in the order they are tried ("bin\\server\\jvm.dll", ... on Windows,
// "lib/server/libjvm.so", ... on POSIX).
std::vector<std::string> RuntimeLibraryLayouts();

// The file name of the java command ("java.exe", "java").
const char* JavaCommandName();

// The file name of a runtime's splash screen library ("splashscreen.dll",
// "libsplashscreen.so"), which it keeps in the folder above its VM
// library's folder.
const char* SplashScreenLibraryName();

// Folders whose subfolders are runtime homes put there by the system's
// packages ("/usr/lib/jvm" on POSIX; none on Windows).
std::vector<std::string> InstalledRuntimeFolders();

}  // namespace os
