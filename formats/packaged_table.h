// The packaged-file table (RT_RCDATA 16000, or the bundle block of the same
// id): a signed 32-bit count, then per entry a NUL-terminated plain file
// name, a FILETIME (low, high), a 32-bit size and the data, little-endian and
// packed. Read by the extraction, the cleanup child and corvid-pack; written
// by corvid-pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

constexpr std::size_t kMaxPackagedNameLength = 259;

// The lock file that running instances share in an extraction folder of
// modes 1 and 2; no packaged file may take its name.
constexpr const char* kExtractLockName = ".corvid-instances.lock";

struct PackagedEntry {
  std::string name;
  std::uint64_t fileTime = 0;  // 100 ns intervals since 1601-01-01 UTC
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

enum class TableStatus {
  Empty,    // at most one byte: no packaged files
  Ok,       // every entry checked against the table's size
  Damaged,  // entry damagedIndex is bad (problem says how); entries before it are good
};

struct PackagedTable {
  TableStatus status = TableStatus::Empty;
  std::int32_t count = 0;
  std::vector<PackagedEntry> entries;
  std::int32_t damagedIndex = -1;
  std::string problem;
};

// Parses the table without reading past size. A negative count, a count
// larger than the entries present, a name without its NUL, a size running
// past the end or a name that is not a plain file name makes it Damaged.
PackagedTable ParsePackagedTable(const std::uint8_t* data, std::size_t size);

// A plain file name: not empty, not "." or "..", at most 259 characters,
// without "\", "/" or ":", and not a reserved device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, with or without an extension), nor the name of
// the extraction folder's lock file (in any letter case).
bool IsPlainFileName(std::string_view name);

struct PackagedFileInput {
  std::string name;
  std::uint64_t fileTime = 0;
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> BuildPackagedTable(const std::vector<PackagedFileInput>& files);

}  // namespace corvid
