// The Debian package of a Linux application image, made with dpkg-deb: the
// image under /opt/NAME, the command NAME on the PATH, and for a service the
// unit the launcher itself writes, started and stopped by the maintainer
// scripts as Debian's own service packages do.
#pragma once

#include <ostream>
#include <string>

#include "pack/image.h"

namespace corvid::pack {

// Writes the package to debPath. scratchFolder holds the staged tree.
bool BuildDebPackage(const ImageFacts& facts, const PackageOptions& options, const std::string& scratchFolder,
                     const std::string& debPath, std::ostream& err, std::string& error);

// The package's name, version and maintainer checked before any work is
// done; false with error saying what to give.
bool CheckDebOptions(const std::string& name, const PackageOptions& options, std::string& error);

// A version dpkg takes: [epoch:]upstream[-revision], upstream starting with
// a digit. Empty when valid, else what is wrong.
std::string DebianVersionProblem(const std::string& version);

// Debian's name rule: lower-case letters, digits, '+', '-', '.', at least two,
// starting with a letter or digit.
bool IsDebianPackageName(const std::string& name);

}  // namespace corvid::pack
