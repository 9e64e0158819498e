// The application image: one folder with the packed launcher(s), the jars in
// lib/, a private runtime (made with the JDK's jlink, or copied) and the INI
// file, configured with relative paths so that it runs wherever the folder
// is moved; and the same image as .zip, .tar.gz, Debian package and MSI.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pack/launcher_file.h"
#include "pack/signing.h"

namespace corvid::pack {

// What the packages need to know about a finished image.
struct ImageFacts {
  std::string folder;            // the image on this host
  std::string name;              // NAME: the launcher's and the packages' name
  LauncherFormat format = LauncherFormat::Elf;
  bool wide = false;             // a 64-bit launcher (PE32+, ELF64)
  std::uint16_t machine = 0;     // PE or ELF machine number
  std::string launcher;          // the console launcher's file name in the image (or the only one)
  std::string windowedLauncher;  // the windowed launcher's file name, empty when there is none
  std::string serviceName;       // empty: no service
  std::string serviceDescription;
  bool serviceManualStart = false;
  std::string installSwitch, uninstallSwitch;
  std::map<std::string, std::string> properties;  // the Windows launcher's version information
};

// The options shared by the installers.
struct PackageOptions {
  std::string version;      // empty: from the launcher's ProductVersion, then FileVersion
  std::string maintainer;   // Debian: "Name <address>"; MSI: the manufacturer
  std::string description;  // empty: ServiceDescription, else FileDescription, else NAME
};

// True when args ask for an image (they hold --image or an option only an
// image takes).
bool IsImageCommand(const std::vector<std::string>& args);

// corvid-pack --image ...: returns 0, 1 on a failure, 2 on a usage error.
int RunImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kImageUsage;
extern const char* const kImageHelp;

}  // namespace corvid::pack
