// service/: the service commands (a Windows service or a systemd unit,
// installed and removed), the service runtime and the service's Java side
// (hooks, output capture, Java failure reports with the capture). May use
// every layer below it: app/, jvm/, archives/, base/, formats/ and os/.
#pragma once

#include <cstdint>
#include <string>

#include "base/config.h"
#include "os/error.h"
#include "os/registry.h"

namespace corvid {

// True when the command line was exactly one of the three service switches
// and has been dealt with; exitCode is then -1 when an installation or
// removal failed (reported already), else 0.
// The service run takes the extraction the start sequence made.
bool DispatchServiceCommand(int argc, char** argv, const ExtractionResult& extraction, int& exitCode);

// Whether the service manager has the service. Reports nothing.
os::Presence ServicePresence(const std::string& name);
// 0 on success, -1 after the failure has been reported.
int InstallService(const std::string& name, const std::string& description);
int UninstallService(const std::string& name);

// The names of text, each ending in NUL, and one more NUL: ';' becomes NUL.
std::string BuildDependencyList(const std::string& text);

// 0 when the key exists afterwards, -1 otherwise.
int CreateRegistryKey(os::RegistryRoot root, const std::string& path);
// 0 written, -1 the key can't be opened for writing, 1 the value can't be set.
int WriteRegistryExpandString(os::RegistryRoot root, const std::string& path,
                              const std::string& name, const std::string& text);
int WriteRegistryDword(os::RegistryRoot root, const std::string& path, const std::string& name,
                       std::uint32_t value);

}  // namespace corvid
