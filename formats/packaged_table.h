// The packaged-file table (RT_RCDATA 16000, or the bundle block of the same
// id), little-endian and packed, in one of two forms. The first: a signed
// 32-bit count, then per entry a NUL-terminated plain file name, a FILETIME
// (low, high), a 32-bit size and the data; its names are code page 1252 in
// the Windows launchers (written for the ANSI calls) and the file system's
// bytes in the Linux launcher. The second: the mark kUtf8NamesMark, which a
// reader of the first form takes for a negative count and so refuses before
// it writes any file, then the count and the entries as above, with UTF-8
// names. Read by the extraction, the cleanup child and corvid-pack; written
// by corvid-pack, in the first form while every name is ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// In UTF-16 units, as Windows measures names (for ASCII and code page 1252
// as many as bytes).
constexpr std::size_t kMaxPackagedNameLength = 259;

// The first 32 bits of a table of the second form (-2 as a signed count).
constexpr std::uint32_t kUtf8NamesMark = 0xFFFFFFFEu;

// How the names of a first-form table are spelt.
enum class FirstFormNames {
  CodePage1252,  // Windows launchers: converted to UTF-8 when read
  Bytes,         // the Linux launcher: taken as they are (UTF-8 when corvid-pack wrote them)
};

// The lock file that running instances share in an extraction folder of
// modes 1 and 2; no packaged file may take its name.
constexpr const char* kExtractLockName = ".corvid-instances.lock";

struct PackagedEntry {
  std::string name;  // UTF-8 (a first-form name of the Linux launcher: its bytes)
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
  bool utf8Names = false;  // the second form
  std::vector<PackagedEntry> entries;
  std::int32_t damagedIndex = -1;
  std::string problem;
};

// Parses the table without reading past size; names of the first form are
// read as firstForm says. A negative count (other than the mark of the second
// form), a count larger than the entries present, a name without its NUL, a
// size running past the end, a second-form name that is not UTF-8 or a name
// that is not a plain file name makes it Damaged.
PackagedTable ParsePackagedTable(const std::uint8_t* data, std::size_t size, FirstFormNames firstForm);

// A plain file name: not empty, not "." or "..", at most 259 characters
// (UTF-16 units when it is UTF-8, else bytes), without "\", "/" or ":", and
// not a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, also
// with the superscript digits that Windows takes as 1-3, with or without an
// extension), nor the name of the extraction folder's lock file (in any
// letter case).
bool IsPlainFileName(std::string_view name);

struct PackagedFileInput {
  std::string name;  // UTF-8
  std::uint64_t fileTime = 0;
  std::vector<std::uint8_t> data;
};

// The first form when every name is ASCII (so a launcher of any release
// reads it), else the second.
std::vector<std::uint8_t> BuildPackagedTable(const std::vector<PackagedFileInput>& files);

}  // namespace corvid
