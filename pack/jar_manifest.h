// The manifest of a jar, read by corvid-pack to take the main class from
// it: a zip reader just large enough for one entry (stored or deflated,
// inflated by zlib), bounded everywhere by the bytes it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::pack {

// The bytes of META-INF/MANIFEST.MF in jar; found is false (and the result
// true) for a zip without one. False, error saying why, for what is not a
// readable zip: no end record, entries past the end, a method other than
// stored or deflated, encryption, a manifest over 16 MiB, damaged data.
bool ReadJarManifest(const std::vector<std::uint8_t>& jar, std::string& manifest, bool& found, std::string& error);

// The value of attribute name in the main section of a manifest (before the
// first blank line), with continuation lines joined and outer blanks
// trimmed; names compare without regard to case. Empty when absent.
std::string MainAttribute(std::string_view manifest, std::string_view name);

}  // namespace corvid::pack
