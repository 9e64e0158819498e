#include "jvm/modern_runtimes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/config.h"
#include "jvm/runtime_probe.h"
#include "jvm/runtime_search.h"
#include "jvm/search_diagnosis.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/java_layout.h"
#include "os/paths.h"
#include "os/platform.h"
#include "os/process.h"
#include "os/registry.h"

namespace corvid {

namespace {

constexpr const char* kJava9Keys[] = {"Software\\JavaSoft\\JDK", "Software\\JavaSoft\\JRE"};

// How a vendor's installer records a home: below key, one subkey per
// version, holding valueName either itself or (msiLevel) in
// <version>\<vm>\MSI as the MSI installers built from the Adoptium
// templates write it.
struct VendorLayout {
  const char* key;
  const char* valueName;
  bool msiLevel;
};

constexpr VendorLayout kVendorLayouts[] = {
    {"Software\\Eclipse Adoptium\\JDK", "Path", true},
    {"Software\\Eclipse Adoptium\\JRE", "Path", true},
    {"Software\\Eclipse Foundation\\JDK", "Path", true},
    {"Software\\Eclipse Foundation\\JRE", "Path", true},
    {"Software\\AdoptOpenJDK\\JDK", "Path", true},
    {"Software\\AdoptOpenJDK\\JRE", "Path", true},
    {"Software\\Microsoft\\JDK", "Path", true},
    {"Software\\Azul Systems\\Zulu", "InstallationPath", false},
    {"Software\\BellSoft\\Liberica", "InstallationPath", false},
};

struct RegistryPlace {
  os::RegistryRoot root;
  os::RegistryView view;
  const char* label;
};

// The launcher's own view first; HKEY_CURRENT_USER\Software is one view.
std::vector<RegistryPlace> RegistryPlaces() {
  const bool own64 = kLauncherBits == 64;
  const RegistryPlace view64{os::RegistryRoot::LocalMachine, os::RegistryView::Bits64, "HKLM (64-bit view)"};
  const RegistryPlace view32{os::RegistryRoot::LocalMachine, os::RegistryView::Bits32, "HKLM (32-bit view)"};
  return {own64 ? view64 : view32, own64 ? view32 : view64,
          {os::RegistryRoot::CurrentUser, os::RegistryView::Default, "HKCU"}};
}

bool ReadString(const RegistryPlace& place, const std::string& keyPath, const char* valueName,
                std::size_t size, std::string& value) {
  value.clear();
  os::RegistryKey key;
  if (os::OpenRegistryKeyForReading(place.root, keyPath, place.view, key) != os::kErrorSuccess) return false;
  std::uint32_t type = 0;
  std::string data;
  if (os::QueryRegistryValue(key.Get(), valueName, type, data, size) != os::kErrorSuccess) return false;
  if (type != os::kRegistryString && type != os::kRegistryExpandString) return false;
  value = data;
  return true;
}

std::vector<std::string> Subkeys(const RegistryPlace& place, const std::string& keyPath) {
  std::vector<std::string> names;
  os::RegistryKey key;
  if (os::OpenRegistryKeyForReading(place.root, keyPath, place.view, key) != os::kErrorSuccess) return names;
  std::string name;
  for (std::uint32_t index = 0;
       os::EnumerateRegistrySubkey(key.Get(), index, name, kRegistryNameBytes) == os::kErrorSuccess; ++index) {
    names.push_back(name);
  }
  return names;
}

// A library file read in blocks as the header checks ask for them, so that
// a 20 MB VM library costs a few small reads; the cap stops a hostile header
// from walking the whole file.
class LibraryFileSource : public ImageSource {
 public:
  explicit LibraryFileSource(const std::string& path) : path_(path) {}
  bool Read(std::uint64_t offset, std::size_t size, std::string& data) override {
    data.clear();
    if (size > kBlockSize || offset > UINT64_MAX - size) return false;
    const std::uint64_t first = offset / kBlockSize;
    const std::uint64_t last = (offset + size - (size > 0 ? 1 : 0)) / kBlockSize;
    for (std::uint64_t block = first; block <= last; ++block) {
      const std::string* bytes = Block(block);
      if (bytes == nullptr) return false;
      const std::uint64_t blockStart = block * kBlockSize;
      const std::uint64_t from = offset > blockStart ? offset - blockStart : 0;
      if (from >= bytes->size()) return false;
      data.append(*bytes, static_cast<std::size_t>(from), size - data.size());
      if (data.size() == size) return true;
      if (bytes->size() < kBlockSize) return false;
    }
    return data.size() == size;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kMaxBlocks = 64;

  const std::string* Block(std::uint64_t index) {
    const auto it = blocks_.find(index);
    if (it != blocks_.end()) return &it->second;
    if (blocks_.size() >= kMaxBlocks) return nullptr;
    std::string bytes;
    if (!os::ReadFileRange(path_, index * kBlockSize, kBlockSize, bytes)) return nullptr;
    return &blocks_.emplace(index, std::move(bytes)).first->second;
  }

  std::string path_;
  std::map<std::uint64_t, std::string> blocks_;
};

std::string WithoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// One run of a method: every candidate offered is judged once, and the
// highest acceptable version is kept (the first of equal ones).
class MethodRun {
 public:
  explicit MethodRun(char digit) : digit_(digit) {}

  void OfferLibrary(const std::string& library, const std::string& home, const std::string& fallbackVersion,
                    const std::string& source) {
    std::string identity;
    if (!os::ResolveFileLinks(library, identity)) identity = library;
    if (!examined_.insert(identity).second) return;
    std::string versionText;
    const std::string verdict = JudgeRuntimeLibrary(library, home, fallbackVersion, kLauncherBits, versionText);
    const std::string where = library + " [" + source + "]";
    if (!verdict.empty()) {
      DiagnoseSearch("  " + where + ": passed over: " + verdict);
      return;
    }
    const JavaVersion version = ParseJavaVersion(versionText);
    DiagnoseSearch("  " + where + ": acceptable, version " + versionText);
    if (found_ && version.Compare(bestVersion_) <= 0) return;
    found_ = true;
    bestVersion_ = version;
    bestVersionText_ = versionText;
    bestLibrary_ = library;
    bestHome_ = home;
  }

  // Each of the library layouts below home.
  void OfferHome(const std::string& home, const std::string& fallbackVersion, const std::string& source) {
    for (const std::string& layout : os::RuntimeLibraryLayouts()) {
      OfferLibrary(os::JoinPath(home, layout), home, fallbackVersion, source);
    }
  }

  bool Finish(FoundRuntime& runtime) {
    if (!found_) {
      DiagnoseSearch(std::string("method ") + digit_ + " found no suitable runtime");
      return false;
    }
    DiagnoseSearch(std::string("method ") + digit_ + " takes " + bestLibrary_ + " (version " + bestVersionText_ +
                   ", the highest acceptable)");
    runtime.Library = bestLibrary_;
    runtime.Version = bestVersionText_;
    runtime.Home = bestHome_.substr(0, kPathBytes - 1);
    return true;
  }

 private:
  char digit_;
  std::set<std::string> examined_;
  bool found_ = false;
  JavaVersion bestVersion_;
  std::string bestVersionText_;
  std::string bestLibrary_;
  std::string bestHome_;
};

// One registered version: RuntimeLib first, then the layouts below JavaHome.
void OfferRegisteredVersion(MethodRun& run, const RegistryPlace& place, const std::string& key,
                            const std::string& version) {
  const std::string versionKey = key + "\\" + version;
  if (versionKey.size() >= kRegistryNameBytes) return;
  const std::string source = std::string(place.label) + " " + versionKey;
  std::string home;
  std::string runtimeLib;
  const bool hasHome = ReadString(place, versionKey, "JavaHome", kPathBytes, home) && !home.empty();
  const bool hasLib = ReadString(place, versionKey, "RuntimeLib", kPathBytes, runtimeLib) && !runtimeLib.empty();
  if (!hasHome && !hasLib) {
    DiagnoseSearch("  " + source + ": passed over: neither JavaHome nor RuntimeLib");
    return;
  }
  if (hasLib) run.OfferLibrary(runtimeLib, home, version, source);
  if (hasHome) run.OfferHome(home, version, source);
}

void SearchJava9Registrations(MethodRun& run) {
  for (const RegistryPlace& place : RegistryPlaces()) {
    for (const char* key : kJava9Keys) {
      std::string current;
      if (ReadString(place, key, "CurrentVersion", kRegistryNameBytes, current) && !current.empty()) {
        OfferRegisteredVersion(run, place, key, current);
      }
      for (const std::string& version : Subkeys(place, key)) {
        if (version != current) OfferRegisteredVersion(run, place, key, version);
      }
    }
  }
}

void OfferVendorHome(MethodRun& run, const RegistryPlace& place, const std::string& keyPath,
                     const char* valueName, const std::string& version) {
  std::string home;
  const std::string source = std::string(place.label) + " " + keyPath;
  if (!ReadString(place, keyPath, valueName, kPathBytes, home) || home.empty()) {
    DiagnoseSearch("  " + source + ": passed over: no " + valueName + " value");
    return;
  }
  run.OfferHome(home, version, source);
}

void SearchVendorRegistrations(MethodRun& run) {
  for (const RegistryPlace& place : RegistryPlaces()) {
    for (const VendorLayout& layout : kVendorLayouts) {
      for (const std::string& version : Subkeys(place, layout.key)) {
        const std::string versionKey = std::string(layout.key) + "\\" + version;
        if (!layout.msiLevel) {
          OfferVendorHome(run, place, versionKey, layout.valueName, version);
          continue;
        }
        for (const std::string& vm : Subkeys(place, versionKey)) {
          const std::string msiKey = vm == "MSI" ? versionKey + "\\MSI" : versionKey + "\\" + vm + "\\MSI";
          if (msiKey.size() >= kRegistryNameBytes) continue;
          OfferVendorHome(run, place, msiKey, layout.valueName, version);
        }
      }
    }
  }
}

void SearchInstalledFolders(MethodRun& run) {
  for (const std::string& folder : os::InstalledRuntimeFolders()) {
    os::DirectoryEntry entry;
    const os::DirectoryListing listing(os::OpenDirectoryListing(folder, entry));
    if (!listing) {
      DiagnoseSearch("  " + folder + ": no such folder");
      continue;
    }
    std::vector<std::string> names;
    do {
      if (entry.isDirectory && entry.name != "." && entry.name != "..") names.push_back(entry.name);
    } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
    // The listing order of a folder is arbitrary; ties go to the first name.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string home = os::JoinPath(folder, name);
      std::string resolved;
      if (!os::ResolveFileLinks(home, resolved)) resolved = home;
      run.OfferHome(resolved, "", home);
    }
  }
}

void SearchJavaHomeVariable(MethodRun& run) {
  const auto home = os::ReadEnvironmentVariable("JAVA_HOME");
  if (!home || WithoutQuotes(*home).empty()) {
    DiagnoseSearch("  JAVA_HOME is not set");
    return;
  }
  run.OfferHome(WithoutQuotes(*home), "", "JAVA_HOME");
}

void SearchPathCommand(MethodRun& run) {
  const auto path = os::ReadEnvironmentVariable("PATH");
  if (!path) {
    DiagnoseSearch("  PATH is not set");
    return;
  }
  // PATH separates its folders as the class path does.
  const char separator = os::ClassPathSeparator();
  std::size_t start = 0;
  while (start <= path->size()) {
    std::size_t end = path->find(separator, start);
    if (end == std::string::npos) end = path->size();
    const std::string folder = WithoutQuotes(path->substr(start, end - start));
    start = end + 1;
    if (folder.empty()) continue;
    const std::string command = os::JoinPath(folder, os::JavaCommandName());
    if (!os::FileExists(command)) continue;
    // A link (as /usr/bin/java through the alternatives) leads to the
    // runtime's own bin folder.
    std::string real;
    if (!os::ResolveFileLinks(command, real)) real = command;
    const std::string home = os::ParentOf(os::ParentOf(real));
    DiagnoseSearch("  first java on PATH: " + command + (real != command ? " -> " + real : std::string()));
    if (home.empty()) return;
    run.OfferHome(home, "", "PATH");
    return;
  }
  DiagnoseSearch(std::string("  no ") + os::JavaCommandName() + " on PATH");
}

}  // namespace

bool IsModernSearchMethod(char digit) { return digit >= '6' && digit <= '9'; }

bool RunModernSearchMethod(char digit, FoundRuntime& runtime) {
  if (!IsModernSearchMethod(digit)) return false;
  MethodRun run(digit);
  switch (digit) {
    case '6':
      SearchJava9Registrations(run);
      break;
    case '7':
      SearchVendorRegistrations(run);
      SearchInstalledFolders(run);
      break;
    case '8':
      SearchJavaHomeVariable(run);
      break;
    default:
      SearchPathCommand(run);
      break;
  }
  return run.Finish(runtime);
}

std::string JudgeRuntimeLibrary(const std::string& library, const std::string& home,
                                const std::string& fallbackVersion, int launcherBits,
                                std::string& versionText) {
  versionText.clear();
  if (!PathFitsSystem(library)) return "path too long";
  if (!os::FileExists(library)) return "not found";

  std::string release;
  if (!home.empty() && os::ReadFileBytes(os::JoinPath(home, "release"), 64 * 1024, release)) {
    if (const auto value = ReleaseFileJavaVersion(release)) versionText = *value;
  }
  // A registry name such as "zulu-17" is shown by its numbers.
  if (ParseJavaVersion(versionText).numbers.empty()) versionText = ParseJavaVersion(fallbackVersion).Text();
  const JavaVersion version = ParseJavaVersion(versionText);
  if (version.numbers.empty()) return "version unknown (no release file)";
  if (!VersionAtLeast(version, gConfig.JavaVersionValue)) {
    return "too old (" + versionText + ", JavaVersion " + gConfig.JavaVersion + ")";
  }
  if (!gConfig.JavaMaxVersion.empty() && !VersionAtMost(version, gConfig.JavaMaxVersionValue)) {
    return "too new (" + versionText + ", JavaMaxVersion " + gConfig.JavaMaxVersion + ")";
  }

  LibraryFileSource source(library);
  const LibraryImage image = InspectLibraryImage(source);
  if (image.format == LibraryImage::Format::Unknown || image.bits == 0) return "not a library";
  if (image.bits != launcherBits) {
    return "wrong bitness (" + std::to_string(image.bits) + "-bit library, " + std::to_string(launcherBits) +
           "-bit launcher)";
  }
  if (!image.jniExports) return "no JNI exports";
  return "";
}

}  // namespace corvid
