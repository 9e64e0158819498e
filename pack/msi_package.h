// The Windows installer of a Windows application image, built on any host
// with wixl (msitools).
#pragma once

#include <ostream>
#include <string>

#include "pack/image.h"
#include "pack/signing.h"

namespace corvid::pack {

// The MSI's ProductVersion from a version text: its leading numbers, at
// most three (major.minor.build, the parts Windows Installer compares, at
// most 255.255.65535). False, error saying why, for a text that starts
// with none or a number too large.
bool MsiProductVersion(const std::string& given, std::string& version, std::string& error);

bool BuildMsiPackage(const ImageFacts& facts, const PackageOptions& options, const SignOptions& sign,
                     const std::string& scratchFolder, const std::string& msiPath, std::ostream& err,
                     std::string& error);

}  // namespace corvid::pack
