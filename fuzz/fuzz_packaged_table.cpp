// The packaged-file table parser over any resource data: it must stay
// inside the data, and a table it accepts must be exactly what the writer
// makes of the entries it found.
#include <vector>

#include "formats/packaged_table.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  const std::uint8_t* begin = copy.data();
  const corvid::PackagedTable table = corvid::ParsePackagedTable(begin, copy.size());
  if (table.status == corvid::TableStatus::Empty) {
    Check(size <= 1, "a table of more than one byte was taken as empty");
    return 0;
  }
  Check(size > 1, "a table of at most one byte was parsed");
  std::size_t end = 4;
  for (const corvid::PackagedEntry& entry : table.entries) {
    Check(corvid::IsPlainFileName(entry.name), "an accepted name is not a plain file name");
    Check(entry.data >= begin && entry.data + entry.size <= begin + size, "entry data outside the table");
    end = static_cast<std::size_t>(entry.data + entry.size - begin);
  }
  if (table.status == corvid::TableStatus::Damaged) {
    Check(table.damagedIndex >= 0 && (table.count < 0 || table.damagedIndex <= table.count),
          "the damaged index is out of range");
    Check(table.entries.size() == static_cast<std::size_t>(table.damagedIndex),
          "entries before the damaged one are missing");
    Check(!table.problem.empty(), "a damaged table carries no reason");
    return 0;
  }
  Check(table.count >= 0 && table.entries.size() == static_cast<std::size_t>(table.count),
        "an accepted table lost entries");
  if (table.count == 0) return 0;
  std::vector<corvid::PackagedFileInput> files;
  for (const corvid::PackagedEntry& entry : table.entries) {
    files.push_back({entry.name, entry.fileTime, std::vector<std::uint8_t>(entry.data, entry.data + entry.size)});
  }
  const std::vector<std::uint8_t> rebuilt = corvid::BuildPackagedTable(files);
  Check(rebuilt.size() == end && std::equal(rebuilt.begin(), rebuilt.end(), copy.begin()),
        "the writer does not reproduce an accepted table");
  const corvid::PackagedTable again = corvid::ParsePackagedTable(rebuilt.data(), rebuilt.size());
  Check(again.status == corvid::TableStatus::Ok && again.entries.size() == table.entries.size(),
        "a written table does not parse");
  return 0;
}
