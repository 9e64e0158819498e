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

// The "JavaHome" value read last from the registry; "" until then.
extern std::string gRegistryJavaHome;
// The library path below a registered home that methods 2 to 4 try last;
// null until one of them runs.
extern const char* gFallbackJvmPath;

// Runs the methods of JvmSearchOrder; the path of the first library found.
// Reports nothing on failure.
bool FindJavaRuntime(std::string& path);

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
// and then the fallback library below its JavaHome.
bool TryRegisteredVersion(const std::string& keyPath, const std::string& versionName, std::string& path);

}  // namespace corvid
