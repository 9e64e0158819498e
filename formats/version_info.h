// A reader of the version information resource (VS_VERSIONINFO): a tree of
// nodes, each {wLength, wValueLength, wType, key in UTF-16, padding to 4,
// value, padding, children}. The launcher reads one string from it; corvid-pack
// has its own reader and writer of the whole tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

// The string key (ProductName, FileVersion, ...) of the first string table
// of the version information in data, in UTF-8; empty when it is missing,
// or the data is damaged.
std::string FindVersionString(const std::uint8_t* data, std::size_t size, std::string_view key);

}  // namespace corvid
