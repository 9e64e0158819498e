// The search for a Java runtime library: the private runtime beside the
// launcher, the registered runtimes and JAVA_HOME, in the configured order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/utf8.h"
#include "os/platform.h"
#include "os/registry.h"

namespace corvid {

// Limits of the texts the search builds, in bytes with the terminating NUL.
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kRegistryNameBytes = 256;

// Whether the system's path calls take path: shorter than their limit
// (os::PathLimitBytes) counted in UTF-16 units, as Windows counts, so that
// a name of three UTF-8 bytes a character still fits. Text that is not
// UTF-8 is counted in bytes.
inline bool PathFitsSystem(const std::string& path) {
  std::size_t units = 0;
  if (!CountUtf16Units(path, units)) units = path.size();
  return units < os::PathLimitBytes();
}

// The runtime a search found.
struct FoundRuntime {
  // The VM library's path.
  std::string Library;
  // The home %JAVA_HOME% names: the one of the runtime a method of today's
  // runtimes took, else the "JavaHome" value read last from the registry
  // during the search ("" when none was read).
  std::string Home;
  // The version the method that took it learnt (its release file or its
  // registration); "" when it learnt none.
  std::string Version;
};

// What one search carries from method to method.
struct RuntimeSearchState {
  // The library tried below a registered home: JvmPath, cut at its first
  // entry once method 0 has walked it.
  std::string HomeLibrary;
  // The library below a registered home that methods 2 to 4 try last; null
  // until one of them runs.
  const char* FallbackLibrary = nullptr;
  // The "JavaHome" value read last; "" until then.
  std::string RegistryHome;
};

// Runs the methods of JvmSearchOrder; the first runtime found (its library
// fits the system's path limit). Reports nothing on failure.
bool FindJavaRuntime(FoundRuntime& runtime);

// 0 when the value is a string (REG_SZ or REG_EXPAND_SZ, taken unexpanded)
// of at most size - 1 characters, -1 when the key does not open, else 1.
int ReadRegistryString(os::RegistryRoot root, const std::string& keyPath, const char* valueName,
                       std::string& value, std::size_t size);

// The leading numbers of a version name: major, and minor after the first
// "." (0 when there is none). False when the name does not begin with a
// digit.
bool ParseVersionName(const std::string& name, std::uint32_t& major, std::uint32_t& minor);

// Whether the version name meets JavaVersionValue (major in the upper 16
// bits, minor in the lowest 4), compared as the pair (major, minor).
bool VersionMeetsRequirement(const std::string& name, std::uint32_t required);

// One registered version under keyPath: its RuntimeLib, else the configured
// and then the fallback library below its JavaHome, which it records in
// state whatever it finds.
bool TryRegisteredVersion(RuntimeSearchState& state, const std::string& keyPath, const std::string& versionName,
                          std::string& path);

}  // namespace corvid
