#include "formats/packaged_table.h"

#include <cstring>

#include "formats/bytes.h"
#include "formats/code_page_1252.h"
#include "formats/utf8.h"

namespace corvid {

namespace {

using bytes::PutU32;
using bytes::ReadU32;

bool IsReservedDeviceName(std::string_view name) {
  // Windows maps these names to devices whatever extension follows.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4 ||
      !(EqualsIgnoringCase(stem.substr(0, 3), "COM") || EqualsIgnoringCase(stem.substr(0, 3), "LPT"))) {
    return false;
  }
  const std::string_view digit = stem.substr(3);
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
  // Windows also takes the superscript digits of Latin-1 for 1, 2 and 3.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Characters as Windows counts them for a UTF-8 name, else bytes.
std::size_t NameLength(std::string_view name) {
  std::size_t units = 0;
  return CountUtf16Units(name, units) ? units : name.size();
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

PackagedTable Damaged(PackagedTable table, std::int32_t index, std::string problem) {
  table.status = TableStatus::Damaged;
  table.damagedIndex = index;
  table.problem = std::move(problem);
  return table;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || NameLength(name) > kMaxPackagedNameLength) return false;
  if (name.find_first_of("\\/:") != std::string_view::npos) return false;
  return !IsReservedDeviceName(name) && !EqualsIgnoringCase(name, kExtractLockName);
}

PackagedTable ParsePackagedTable(const std::uint8_t* data, std::size_t size, FirstFormNames firstForm) {
  PackagedTable table;
  if (data == nullptr || size <= 1) return table;
  table.status = TableStatus::Ok;
  if (size < 4) return Damaged(std::move(table), 0, "the table is shorter than its count");
  std::size_t offset = 4;
  if (ReadU32(data) == kUtf8NamesMark) {
    table.utf8Names = true;
    if (size < 8) return Damaged(std::move(table), 0, "the table is shorter than its count");
    offset = 8;
  }
  table.count = static_cast<std::int32_t>(ReadU32(data + offset - 4));
  if (table.count < 0) return Damaged(std::move(table), 0, "the entry count is negative");

  for (std::int32_t i = 0; i < table.count; ++i) {
    if (offset >= size) return Damaged(std::move(table), i, "the count names more entries than the table holds");
    const void* nul = std::memchr(data + offset, '\0', size - offset);
    if (nul == nullptr) return Damaged(std::move(table), i, "the name has no terminating NUL inside the table");
    const std::size_t nameLength = static_cast<const std::uint8_t*>(nul) - (data + offset);
    PackagedEntry entry;
    const std::string_view stored(reinterpret_cast<const char*>(data + offset), nameLength);
    std::size_t units = 0;
    if (table.utf8Names && !CountUtf16Units(stored, units)) {
      return Damaged(std::move(table), i, "the name is not UTF-8");
    }
    // The checks below see the name as the system will get it.
    entry.name = !table.utf8Names && firstForm == FirstFormNames::CodePage1252 ? CodePage1252ToUtf8(stored)
                                                                                : std::string(stored);
    if (!IsPlainFileName(entry.name)) return Damaged(std::move(table), i, "the name is not a plain file name");
    offset += nameLength + 1;
    if (size - offset < 12) return Damaged(std::move(table), i, "the time and size run past the end of the table");
    entry.fileTime = static_cast<std::uint64_t>(ReadU32(data + offset)) |
                     static_cast<std::uint64_t>(ReadU32(data + offset + 4)) << 32;
    entry.size = ReadU32(data + offset + 8);
    offset += 12;
    if (size - offset < entry.size) return Damaged(std::move(table), i, "the data runs past the end of the table");
    entry.data = data + offset;
    offset += entry.size;
    table.entries.push_back(std::move(entry));
  }
  return table;
}

std::vector<std::uint8_t> BuildPackagedTable(const std::vector<PackagedFileInput>& files) {
  if (files.empty()) return std::vector<std::uint8_t>{0};
  std::vector<std::uint8_t> out;
  bool ascii = true;
  for (const PackagedFileInput& file : files) ascii = ascii && IsAscii(file.name);
  if (!ascii) PutU32(out, kUtf8NamesMark);
  PutU32(out, static_cast<std::uint32_t>(files.size()));
  for (const PackagedFileInput& file : files) {
    out.insert(out.end(), file.name.begin(), file.name.end());
    out.push_back(0);
    PutU32(out, static_cast<std::uint32_t>(file.fileTime));
    PutU32(out, static_cast<std::uint32_t>(file.fileTime >> 32));
    PutU32(out, static_cast<std::uint32_t>(file.data.size()));
    out.insert(out.end(), file.data.begin(), file.data.end());
  }
  return out;
}

}  // namespace corvid
