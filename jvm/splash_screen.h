// The splash screen of `java -splash:`: shown before the VM is created,
// through the splash library of the runtime that was found, so that
// java.awt.SplashScreen finds it in the application and AWT closes it with
// the first window. A run that can't show it goes on without one; with
// CORVID_DEBUG set one line says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// The images larger than this are not shown: no splash is that big, and
// the library takes the size as an int.
constexpr std::size_t kMaxSplashImageBytes = 32u * 1024u * 1024u;

// The image this run shows, as a full path; "" for none. The -splash: of
// the options (relative to the current directory, as with java) comes
// before SplashImage, whose relative path names a packaged file of that
// name as it was extracted (one of extracted), else a file below the
// executable's folder.
// vmOptions holding -Djava.awt.headless=true (the last setting counts)
// show none, as java shows none. %JAVA_HOME% in SplashImage names javaHome.
std::string ChooseSplashImage(const std::vector<std::string>& vmOptions,
                              const std::optional<std::string>& splashOption, const std::string& javaHome,
                              const std::vector<std::string>& extracted);

// The splash library of the runtime whose VM library is jvmPath: in the
// folder above the VM library's own ("bin\\splashscreen.dll" beside
// "bin\\server\\jvm.dll", "lib/libsplashscreen.so" beside
// "lib/server/libjvm.so").
std::string SplashLibraryPath(const std::string& jvmPath);

// Shows image through the splash library of the runtime at jvmPath, whose
// VM library is loaded already (the splash library needs it). Never under
// the service, which has no desktop. The library stays loaded: its thread
// draws the splash and AWT closes it through it.
void ShowSplashScreen(const std::string& image, const std::string& jvmPath);

// Takes a splash shown by ShowSplashScreen off the screen; nothing when none
// was. For a run that ends before the application could: its report must
// not sit behind the splash.
void CloseSplashScreen();

}  // namespace corvid
