// Where a zip file (a jar) keeps its central directory, read from the end
// of the file alone: the directory lists every entry with its CRC-32, so
// its bytes tell one jar's content from another's without reading the
// entries themselves.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvid {

// The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
constexpr std::uint64_t kZipTailBytes = 22 + 0xFFFF;

struct ZipDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The central directory of a file of fileSize bytes whose last bytes are
// tail (at most kZipTailBytes of them). False when tail holds no end
// record that fits the file (not a zip, or cut short), or when the
// directory would lie outside the file. A zip64 end record counts as no
// record: its directory is then not located.
bool FindZipDirectory(std::string_view tail, std::uint64_t fileSize, ZipDirectory& directory);

}  // namespace corvid
