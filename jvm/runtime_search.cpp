#include "jvm/runtime_search.h"

#include <algorithm>
#include <vector>

#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "jvm/modern_runtimes.h"
#include "jvm/search_diagnosis.h"
#include "os/dynlib.h"
#include "os/files.h"
#include "os/java_layout.h"
#include "os/platform.h"
#include "os/process.h"

namespace corvid {

namespace {

constexpr const char* kRuntimeKeyTable[6] = {
    "Software\\JavaSoft\\Java Runtime Environment", "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",  "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",          "Software\\JRockit\\Java Development Kit",
};

// A candidate too long for the system's path calls is skipped, not cut: a
// cut path could name some other file.
bool Fits(const std::string& path) { return PathFitsSystem(path); }

bool ExistingLibrary(const std::string& path) {
  const bool fits = Fits(path);
  const bool found = fits && os::FileExists(path);
  DiagnoseSearch("  " + path + (found ? ": taken" : fits ? ": passed over: not found" : ": passed over: path too long"));
  return found;
}

// Method 0: the entries of JvmPath as written, relative ones against the
// current directory. After the walk the registered homes try its first
// entry only.
bool SearchPrivateRuntime(RuntimeSearchState& state, std::string& path) {
  const std::string& jvmPath = gConfig.JvmPath;
  if (jvmPath.empty()) return false;
  std::vector<char> text(jvmPath.begin(), jvmPath.end());
  text.push_back('\0');
  char* cursor = nullptr;
  bool found = false;
  for (char* entry = NextToken(text.data(), ";", &cursor); entry != nullptr;
       entry = NextToken(text.data(), ";", &cursor)) {
    if (ExistingLibrary(entry)) {
      path = entry;
      found = true;
      break;
    }
  }
  state.HomeLibrary = text.data();
  return found;
}

// Methods 1 to 4 over the table entries first to last.
bool SearchRegisteredRuntimes(RuntimeSearchState& state, std::size_t first, std::size_t last, std::string& path) {
  for (std::size_t i = first; i <= last; ++i) {
    const std::string key = kRuntimeKeyTable[i];
    std::string current;
    if (ReadRegistryString(os::RegistryRoot::LocalMachine, key, "CurrentVersion", current,
                           kRegistryNameBytes) == 0 &&
        TryRegisteredVersion(state, key, current, path)) {
      return true;
    }
    os::RegistryKey opened;
    if (os::OpenRegistryKeyForReading(os::RegistryRoot::LocalMachine, key, os::RegistryView::Default, opened) !=
        os::kErrorSuccess) {
      continue;
    }
    std::string name;
    for (std::uint32_t index = 0;
         os::EnumerateRegistrySubkey(opened.Get(), index, name, kRegistryNameBytes) == os::kErrorSuccess;
         ++index) {
      if (TryRegisteredVersion(state, key, name, path)) return true;
    }
  }
  return false;
}

// Method 5: JAVA_HOME without its double quotes, and the runtime library
// below it; the candidate is reported whether or not it exists.
bool SearchJavaHome(std::string& path) {
  const auto home = os::ReadEnvironmentVariable("JAVA_HOME");
  if (!home) return false;
  std::string candidate = *home;
  candidate.erase(std::remove(candidate.begin(), candidate.end(), '"'), candidate.end());
  candidate += os::JavaHomeRuntimeLibrary();
  ReportNotice("%s", candidate.c_str());
  if (!ExistingLibrary(candidate)) return false;
  path = candidate;
  return true;
}

bool RunMethod(char digit, RuntimeSearchState& state, FoundRuntime& runtime) {
  switch (digit) {
    case '0':
      return SearchPrivateRuntime(state, runtime.Library);
    case '1':
      return SearchRegisteredRuntimes(state, 0, 2, runtime.Library);
    case '2':
      state.FallbackLibrary = "jre\\bin\\client\\jvm.dll";
      if (SearchRegisteredRuntimes(state, 3, 3, runtime.Library)) return true;
      state.FallbackLibrary = "jre\\bin\\jrockit\\jvm.dll";
      return SearchRegisteredRuntimes(state, 5, 5, runtime.Library);
    case '3':
      state.FallbackLibrary = "jre\\bin\\server\\jvm.dll";
      return SearchRegisteredRuntimes(state, 3, 3, runtime.Library);
    case '4':
      state.FallbackLibrary = "jre\\bin\\classic\\jvm.dll";
      return SearchRegisteredRuntimes(state, 3, 4, runtime.Library);
    case '5':
      return SearchJavaHome(runtime.Library);
    default:
      return RunModernSearchMethod(digit, runtime);
  }
}

}  // namespace

bool FindJavaRuntime(FoundRuntime& runtime) {
  RuntimeSearchState state;
  state.HomeLibrary = gConfig.JvmPath;
  const std::string order = gConfig.JvmSearchOrder;
  for (const char digit : order) {
    const char* method = SearchMethodName(digit);
    DiagnoseSearch(method != nullptr ? std::string("method ") + digit + ": " + method
                                     : std::string("'") + digit + "' names no method: skipped");
    FoundRuntime found;
    if (RunMethod(digit, state, found)) {
      // A method of today's runtimes names the home it took.
      if (!IsModernSearchMethod(digit)) found.Home = state.RegistryHome;
      runtime = found;  // every method's candidate fits the system's path limit
      return true;
    }
  }
  return false;
}

int ReadRegistryString(os::RegistryRoot root, const std::string& keyPath, const char* valueName,
                       std::string& value, std::size_t size) {
  os::RegistryKey key;
  if (os::OpenRegistryKeyForReading(root, keyPath, os::RegistryView::Default, key) != os::kErrorSuccess) {
    return -1;
  }
  std::uint32_t type = 0;
  std::string data;
  if (os::QueryRegistryValue(key.Get(), valueName, type, data, size) != os::kErrorSuccess) return 1;
  if (type != os::kRegistryString && type != os::kRegistryExpandString) return 1;
  value = data;
  return 0;
}

bool ParseVersionName(const std::string& name, std::uint32_t& major, std::uint32_t& minor) {
  major = 0;
  minor = 0;
  std::size_t i = 0;
  const auto readNumber = [&name, &i](std::uint32_t& number) {
    const std::size_t start = i;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
      // Saturates: a version number this large passes any requirement anyway.
      number = number > 100000000u ? number : number * 10 + static_cast<std::uint32_t>(name[i] - '0');
    }
    return i > start;
  };
  if (!readNumber(major)) return false;
  if (i < name.size() && name[i] == '.') {
    ++i;
    readNumber(minor);
  }
  return true;
}

bool VersionMeetsRequirement(const std::string& name, std::uint32_t required) {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  if (!ParseVersionName(name, major, minor)) return false;
  const std::uint32_t requiredMajor = required >> 16;
  const std::uint32_t requiredMinor = required & 0xF;
  return major != requiredMajor ? major > requiredMajor : minor >= requiredMinor;
}

bool TryRegisteredVersion(RuntimeSearchState& state, const std::string& keyPath, const std::string& versionName,
                          std::string& path) {
  if (!VersionMeetsRequirement(versionName, gConfig.JavaVersionValue)) {
    DiagnoseSearch("  " + keyPath + "\\" + versionName + ": passed over: too old");
    return false;
  }
  const std::string versionKey = keyPath + "\\" + versionName;
  if (versionKey.size() >= kRegistryNameBytes) return false;

  state.RegistryHome.clear();
  std::string home;
  if (ReadRegistryString(os::RegistryRoot::LocalMachine, versionKey, "JavaHome", home, kPathBytes) == 0) {
    state.RegistryHome = home;
  }

  std::string runtimeLib;
  if (ReadRegistryString(os::RegistryRoot::LocalMachine, versionKey, "RuntimeLib", runtimeLib,
                         kPathBytes) == 0 &&
      ExistingLibrary(runtimeLib)) {
    path = runtimeLib;
    return true;
  }
  if (state.RegistryHome.empty()) return false;
  if (!state.HomeLibrary.empty()) {
    const std::string candidate = state.RegistryHome + "\\" + state.HomeLibrary;
    if (ExistingLibrary(candidate)) {
      path = candidate;
      return true;
    }
  }
  // Method 1 sets no fallback of its own; with none set yet there is no
  // candidate.
  if (state.FallbackLibrary == nullptr) return false;
  const std::string candidate = state.RegistryHome + "\\" + state.FallbackLibrary;
  if (!ExistingLibrary(candidate)) return false;
  path = candidate;
  return true;
}

}  // namespace corvid
