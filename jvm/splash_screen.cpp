#include "jvm/splash_screen.h"

#include <jni.h>

#include <string>
#include <vector>

#include "base/config.h"
#include "base/report.h"
#include "jvm/class_path.h"
#include "jvm/search_diagnosis.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/error.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/java_layout.h"
#include "os/paths.h"
#include "os/vm_option_text.h"

namespace corvid {

namespace {

// The library's entry points as the java command calls them: plain C
// functions, not JNICALL. SplashInit returns nothing in older runtimes and
// a result in newer ones; taken as returning nothing, it is right for both.
using SplashInitEntry = void (*)();
using SplashLoadMemoryEntry = int (*)(void* data, int size);
using SplashSetFileJarNameEntry = void (*)(const char* fileName, const char* jarName);
using SplashCloseEntry = void (*)();
// Since Java 9: the image for the screen's scale ("name@2x.png").
using SplashGetScaledImgNameMaxPstfixLenEntry = int (*)(const char* fileName);
using SplashGetScaledImageNameEntry = jboolean (*)(const char* jarName, const char* fileName, float* scaleFactor,
                                                   char* scaledName, std::size_t scaledNameLength);
using SplashSetScaleFactorEntry = void (*)(float scaleFactor);

os::Library gSplashLibrary = nullptr;

void DiagnoseSplash(const std::string& text) { DiagnoseSearch("splash screen: " + text); }

std::string SystemReason(os::ErrorCode code) { return os::ErrorText(code, 512); }

bool IsHeadless(const std::vector<std::string>& vmOptions) {
  static const std::string kHeadless = "-Djava.awt.headless=";
  bool headless = false;
  // As AWT reads the property: "true" is true, any other value false.
  for (const std::string& option : vmOptions) {
    if (option.compare(0, kHeadless.size(), kHeadless) == 0) headless = option == kHeadless + "true";
  }
  return headless;
}

std::string PackagedOrBesideExecutable(const std::string& image, const std::vector<std::string>& files) {
  std::string folder;
  if (!os::ReadExecutableFolder(folder)) folder = ".";
  for (const std::string& extracted : files) {
    if (!os::SameFileName(os::FileNameOf(extracted), image)) continue;
    if (IsAbsolutePath(extracted)) return extracted;
    // Written below the executable's folder as "./name" or "./folder/name".
    const bool dotted = extracted.size() > 2 && extracted[0] == '.' && os::IsPathSeparator(extracted[1]);
    return os::JoinPath(folder, dotted ? extracted.substr(2) : extracted);
  }
  return os::JoinPath(folder, image);
}

// The scaled image the library picks for the screen, when it knows of
// scales and one exists; "" otherwise.
std::string ScaledImage(const std::string& image, float& scale) {
  const auto maxLength = reinterpret_cast<SplashGetScaledImgNameMaxPstfixLenEntry>(
      os::FindLibrarySymbol(gSplashLibrary, "SplashGetScaledImgNameMaxPstfixLen"));
  const auto scaledName = reinterpret_cast<SplashGetScaledImageNameEntry>(
      os::FindLibrarySymbol(gSplashLibrary, "SplashGetScaledImageName"));
  if (maxLength == nullptr || scaledName == nullptr) return std::string();
  const int length = maxLength(image.c_str());
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  if (!scaledName(nullptr, image.c_str(), &scale, buffer.data(), static_cast<std::size_t>(length))) return std::string();
  return std::string(buffer.data());
}

}  // namespace

std::string ChooseSplashImage(const std::vector<std::string>& vmOptions,
                              const std::optional<std::string>& splashOption, const std::string& javaHome,
                              const std::vector<std::string>& extracted) {
  std::string image;
  if (splashOption) {
    if (splashOption->empty()) return std::string();
    image = AbsolutePath(os::NativePathText(*splashOption));
  } else {
    const std::string configured = os::NativePathText(ExpandVariables(gConfig.SplashImage.c_str(), javaHome));
    if (configured.empty()) return std::string();
    image = IsAbsolutePath(configured) ? configured : PackagedOrBesideExecutable(configured, extracted);
  }
  if (IsHeadless(vmOptions)) {
    DiagnoseSplash("not shown with java.awt.headless=true: " + image);
    return std::string();
  }
  return image;
}

std::string SplashLibraryPath(const std::string& jvmPath) {
  const std::string home = os::ParentOf(os::ParentOf(jvmPath));
  return home.empty() ? std::string(os::SplashScreenLibraryName()) : os::JoinPath(home, os::SplashScreenLibraryName());
}

namespace {

// The image's name as the library reads it: in the encoding of the VM's
// options (on Windows the ANSI code page, as java hands it its argument),
// else as the short alias of the file, which that encoding may hold.
std::string LibraryNameOf(const std::string& image) {
  std::string name;
  if (os::ToVmOptionText(image, name)) return name;
  std::string alias;
  std::string aliasName;
  if (os::ReadShortPathAlias(image, alias) && os::ToVmOptionText(alias, aliasName)) return aliasName;
  return name;
}

}  // namespace

void ShowSplashScreen(const std::string& image, const std::string& jvmPath) {
  if (image.empty() || gRunMode.load() == RunMode::Service) return;
  const std::string libraryPath = AbsolutePath(SplashLibraryPath(jvmPath));
  std::string reason;
  gSplashLibrary = os::LoadDynamicLibrary(libraryPath, reason);
  if (gSplashLibrary == nullptr) {
    DiagnoseSplash("no splash library " + libraryPath + " (" + reason + "): " + image + " not shown");
    return;
  }
  const auto init = reinterpret_cast<SplashInitEntry>(os::FindLibrarySymbol(gSplashLibrary, "SplashInit"));
  const auto loadMemory =
      reinterpret_cast<SplashLoadMemoryEntry>(os::FindLibrarySymbol(gSplashLibrary, "SplashLoadMemory"));
  const auto setNames =
      reinterpret_cast<SplashSetFileJarNameEntry>(os::FindLibrarySymbol(gSplashLibrary, "SplashSetFileJarName"));
  if (init == nullptr || loadMemory == nullptr || setNames == nullptr) {
    DiagnoseSplash(libraryPath + " lacks the splash entry points: " + image + " not shown");
    return;
  }

  init();
  float scale = 1;
  std::string shown = ScaledImage(image, scale);
  std::string bytes;
  // The launcher reads the file itself, so the library never has to open a
  // path in the system's 8-bit code page.
  bool read = !shown.empty() && os::ReadFileBytes(shown, kMaxSplashImageBytes + 1, bytes);
  if (!read) {
    shown = image;
    scale = 1;
    read = os::ReadFileBytes(image, kMaxSplashImageBytes + 1, bytes);
    if (!read) DiagnoseSplash("can't read " + image + ": " + SystemReason(os::LastError()));
  }
  if (read && bytes.size() > kMaxSplashImageBytes) {
    DiagnoseSplash(shown + " is larger than " + std::to_string(kMaxSplashImageBytes) + " bytes: not shown");
    read = false;
  }
  if (read) {
    if (scale != 1) {
      const auto setScale =
          reinterpret_cast<SplashSetScaleFactorEntry>(os::FindLibrarySymbol(gSplashLibrary, "SplashSetScaleFactor"));
      if (setScale != nullptr) setScale(scale);
    }
    if (loadMemory(&bytes[0], static_cast<int>(bytes.size())) == 0) {
      DiagnoseSplash(shown + " not shown: no display, or not a PNG, GIF or JPEG image the library can read");
    } else {
      DiagnoseSplash("showing " + shown);
    }
  }
  // As java does, whether or not the image was shown: SplashScreen's image
  // URL is made of this name.
  setNames(LibraryNameOf(image).c_str(), nullptr);
}

void CloseSplashScreen() {
  if (gSplashLibrary == nullptr) return;
  const auto close = reinterpret_cast<SplashCloseEntry>(os::FindLibrarySymbol(gSplashLibrary, "SplashClose"));
  if (close != nullptr) close();
}

}  // namespace corvid
