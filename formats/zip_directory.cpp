#include "formats/zip_directory.h"

#include "formats/bytes.h"

namespace corvid {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndSize = 22;

std::uint32_t U32At(std::string_view text, std::size_t at) {
  return bytes::ReadU32(reinterpret_cast<const std::uint8_t*>(text.data() + at));
}
std::uint16_t U16At(std::string_view text, std::size_t at) {
  return bytes::ReadU16(reinterpret_cast<const std::uint8_t*>(text.data() + at));
}

}  // namespace

bool FindZipDirectory(std::string_view tail, std::uint64_t fileSize, ZipDirectory& directory) {
  if (tail.size() < kEndSize || tail.size() > fileSize || tail.size() > kZipTailBytes) return false;
  const std::uint64_t tailStart = fileSize - tail.size();
  // The last record whose comment reaches exactly to the end of the file.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (U32At(tail, at) != kEndSignature || at + kEndSize + U16At(tail, at + 20) != tail.size()) continue;
    const std::uint32_t size = U32At(tail, at + 12);
    const std::uint32_t offset = U32At(tail, at + 16);
    if (size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) return false;
    const std::uint64_t recordAt = tailStart + at;
    if (offset > recordAt || size > recordAt - offset) return false;
    directory.offset = offset;
    directory.size = size;
    return true;
  }
  return false;
}

}  // namespace corvid
