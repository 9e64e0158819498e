#include "pack/msi_package.h"
namespace corvid::pack {
bool BuildMsiPackage(const ImageFacts&, const PackageOptions&, const SignOptions&, const std::string&,
                     const std::string&, std::ostream&, std::string& error) { error = "TODO"; return false; }
}
