// The packaged-file table parser over any resource data, with first-form
// names read either way: it must stay inside the data, every name it hands
// on is a plain file name (UTF-8 where the form says so), and a table it
// accepts is what the writer makes of the entries it found: the same bytes,
// or for first-form names beyond ASCII a second-form table of the same names.
#include <vector>

#include "formats/packaged_table.h"
#include "formats/utf8.h"
#include "fuzz/fuzz_input.h"

using corvid::fuzz::Check;

namespace {

bool AllUtf8(const corvid::PackagedTable& table) {
  std::size_t units = 0;
  for (const corvid::PackagedEntry& entry : table.entries) {
    if (!corvid::CountUtf16Units(entry.name, units)) return false;
  }
  return true;
}

bool AllAscii(const corvid::PackagedTable& table) {
  for (const corvid::PackagedEntry& entry : table.entries) {
    for (const char c : entry.name) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
  }
  return true;
}

void CheckTable(const std::vector<std::uint8_t>& copy, corvid::FirstFormNames firstForm) {
  const std::uint8_t* begin = copy.data();
  const std::size_t size = copy.size();
  const corvid::PackagedTable table = corvid::ParsePackagedTable(begin, size, firstForm);
  if (table.status == corvid::TableStatus::Empty) {
    Check(size <= 1, "a table of more than one byte was taken as empty");
    return;
  }
  Check(size > 1, "a table of at most one byte was parsed");
  std::size_t end = table.utf8Names ? 8 : 4;
  for (const corvid::PackagedEntry& entry : table.entries) {
    Check(corvid::IsPlainFileName(entry.name), "an accepted name is not a plain file name");
    Check(entry.data >= begin && entry.data + entry.size <= begin + size, "entry data outside the table");
    end = static_cast<std::size_t>(entry.data + entry.size - begin);
  }
  if (table.utf8Names || firstForm == corvid::FirstFormNames::CodePage1252) {
    Check(AllUtf8(table), "a name handed on as UTF-8 is not UTF-8");
  }
  if (table.status == corvid::TableStatus::Damaged) {
    Check(table.damagedIndex >= 0 && (table.count < 0 || table.damagedIndex <= table.count),
          "the damaged index is out of range");
    Check(table.entries.size() == static_cast<std::size_t>(table.damagedIndex),
          "entries before the damaged one are missing");
    Check(!table.problem.empty(), "a damaged table carries no reason");
    return;
  }
  Check(table.count >= 0 && table.entries.size() == static_cast<std::size_t>(table.count),
        "an accepted table lost entries");
  if (table.count == 0) return;
  std::vector<corvid::PackagedFileInput> files;
  for (const corvid::PackagedEntry& entry : table.entries) {
    files.push_back({entry.name, entry.fileTime, std::vector<std::uint8_t>(entry.data, entry.data + entry.size)});
  }
  const std::vector<std::uint8_t> rebuilt = corvid::BuildPackagedTable(files);
  if (AllAscii(table)) {
    // The writer takes the first form for them; a second-form table of such
    // names is the same without its mark.
    const std::size_t start = table.utf8Names ? 4 : 0;
    Check(rebuilt.size() == end - start && std::equal(rebuilt.begin(), rebuilt.end(), copy.begin() + start),
          "the writer does not reproduce an accepted table");
  } else if (table.utf8Names) {
    Check(rebuilt.size() == end && std::equal(rebuilt.begin(), rebuilt.end(), copy.begin()),
          "the writer does not reproduce an accepted table");
  }
  // A first-form name of the Linux launcher may be any bytes, which the
  // second form can't carry.
  if (!AllUtf8(table)) return;
  const corvid::PackagedTable again = corvid::ParsePackagedTable(rebuilt.data(), rebuilt.size(), firstForm);
  Check(again.status == corvid::TableStatus::Ok && again.entries.size() == table.entries.size(),
        "a written table does not parse");
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    Check(again.entries[i].name == table.entries[i].name, "a written name reads back as another");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> copy(data, data + size);
  CheckTable(copy, corvid::FirstFormNames::CodePage1252);
  CheckTable(copy, corvid::FirstFormNames::Bytes);
  return 0;
}
