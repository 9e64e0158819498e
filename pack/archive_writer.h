// The application image as one file: a .zip (deflated, with Unix modes so
// the Linux launcher stays executable) or a .tar.gz (ustar). Both hold the
// folder under its own name, entries in name order, links followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvid::pack {

// Writes the tree below folder into archive, its entries named
// "rootName/...". False with error naming the file that failed.
bool WriteZipArchive(const std::string& folder, const std::string& rootName, const std::string& archive,
                     std::string& error);
bool WriteTarGzArchive(const std::string& folder, const std::string& rootName, const std::string& archive,
                       std::string& error);

// data in the gzip format (no name, no time: the same bytes for the same
// data); best: the strongest compression, as Debian asks for its changelogs.
bool GzipBytes(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out, bool best = false);

}  // namespace corvid::pack
