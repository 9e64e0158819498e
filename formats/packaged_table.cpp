#include "formats/packaged_table.h"

#include <cstring>

#include "formats/bytes.h"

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
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
      (EqualsIgnoringCase(stem.substr(0, 3), "COM") || EqualsIgnoringCase(stem.substr(0, 3), "LPT"))) {
    return true;
  }
  return false;
}

PackagedTable Damaged(PackagedTable table, std::int32_t index, std::string problem) {
  table.status = TableStatus::Damaged;
  table.damagedIndex = index;
  table.problem = std::move(problem);
  return table;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxPackagedNameLength) return false;
  if (name.find_first_of("\\/:") != std::string_view::npos) return false;
  return !IsReservedDeviceName(name) && !EqualsIgnoringCase(name, kExtractLockName);
}

PackagedTable ParsePackagedTable(const std::uint8_t* data, std::size_t size) {
  PackagedTable table;
  if (data == nullptr || size <= 1) return table;
  table.status = TableStatus::Ok;
  if (size < 4) return Damaged(std::move(table), 0, "the table is shorter than its count");
  table.count = static_cast<std::int32_t>(ReadU32(data));
  if (table.count < 0) return Damaged(std::move(table), 0, "the entry count is negative");

  std::size_t offset = 4;
  for (std::int32_t i = 0; i < table.count; ++i) {
    if (offset >= size) return Damaged(std::move(table), i, "the count names more entries than the table holds");
    const void* nul = std::memchr(data + offset, '\0', size - offset);
    if (nul == nullptr) return Damaged(std::move(table), i, "the name has no terminating NUL inside the table");
    const std::size_t nameLength = static_cast<const std::uint8_t*>(nul) - (data + offset);
    PackagedEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(data + offset), nameLength);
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
