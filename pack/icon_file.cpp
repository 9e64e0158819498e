#include "pack/icon_file.h"

#include "formats/bytes.h"

namespace corvid::pack {

namespace {

using bytes::PutU16;
using bytes::ReadU16;
using bytes::ReadU32;

}  // namespace

bool ParseIconFile(const std::vector<std::uint8_t>& file, IconImages& icon, std::string& error) {
  icon = IconImages();
  if (file.size() < 6 || ReadU16(file, 0) != 0 || ReadU16(file, 2) != 1) {
    error = "not an icon file (no icon directory header)";
    return false;
  }
  const std::uint32_t count = ReadU16(file, 4);
  if (count == 0) {
    error = "the icon file holds no image";
    return false;
  }
  if (6 + 16ull * count > file.size()) {
    error = "the icon file's directory runs past its end";
    return false;
  }
  PutU16(icon.group, 0);
  PutU16(icon.group, 1);
  PutU16(icon.group, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint32_t size = ReadU32(file, entry + 8);
    const std::uint32_t offset = ReadU32(file, entry + 12);
    if (size == 0 || offset > file.size() || size > file.size() - offset) {
      error = "image " + std::to_string(i + 1) + " of the icon file runs past its end";
      return false;
    }
    // The group entry is the file's entry with the resource id in place of
    // the file offset.
    icon.group.insert(icon.group.end(), file.begin() + static_cast<std::ptrdiff_t>(entry),
                      file.begin() + static_cast<std::ptrdiff_t>(entry + 12));
    PutU16(icon.group, i + 1);
    icon.images.emplace_back(file.begin() + offset, file.begin() + offset + size);
  }
  return true;
}

}  // namespace corvid::pack
