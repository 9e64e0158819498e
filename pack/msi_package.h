// The Windows installer of a Windows application image, built on any host
// with wixl (msitools).
#pragma once

#include <ostream>
#include <string>

#include "pack/image.h"
#include "pack/signing.h"

namespace corvid::pack {

bool BuildMsiPackage(const ImageFacts& facts, const PackageOptions& options, const SignOptions& sign,
                     const std::string& scratchFolder, const std::string& msiPath, std::ostream& err,
                     std::string& error);

}  // namespace corvid::pack
