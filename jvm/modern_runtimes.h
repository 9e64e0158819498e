// The search methods for today's runtimes, digits '6' to '9' of
// JvmSearchOrder: Java 9+ registrations, vendor registrations and installed
// runtime folders, JAVA_HOME, and java on PATH. Each method gathers every
// runtime it can see, passes over those whose library is missing, of the
// other bitness, without the JNI entry points, or outside JavaVersion and
// JavaMaxVersion, and takes the highest version of the rest.
#pragma once

#include <cstddef>
#include <string>

#include "jvm/runtime_search.h"

namespace corvid {

// The bitness of this launcher; a runtime library must match it.
constexpr int kLauncherBits = static_cast<int>(sizeof(void*) * 8);

// Whether digit names one of these methods.
bool IsModernSearchMethod(char digit);

// Runs method digit; the runtime it takes (its library, its home, which
// %JAVA_HOME% names, and its version) goes into runtime.
bool RunModernSearchMethod(char digit, FoundRuntime& runtime);

// The verdict on one library: "" when it is acceptable, else why it is
// passed over. versionText is the runtime's version (its home's release
// file, else fallbackVersion) when one is known.
std::string JudgeRuntimeLibrary(const std::string& library, const std::string& home,
                                const std::string& fallbackVersion, int launcherBits,
                                std::string& versionText);

}  // namespace corvid
