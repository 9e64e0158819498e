/*
 * Reads and writes the bundle that follows an executable image. FindBundle starts from the trailer
 * at the end of the file, checks that the payload exactly fills the space between image and
 * trailer, and lets ReadEntries parse the strings and then the blocks. The entries point into the
 * caller's file bytes, which must therefore outlive the View. BuildBundle writes the same layout,
 * so a change to one side needs the other.
 */
#include "formats/bundle_format.h"

#include <cstring>

#include "formats/bytes.h"

namespace corvid::bundle {

namespace {

using bytes::PutU32;
using bytes::PutU64;
using bytes::ReadU32;
using bytes::ReadU64;

// Reads count-prefixed entries from [p, end); false when one runs past end.
bool ReadEntries(const std::uint8_t*& p, const std::uint8_t* end, std::vector<Entry>& entries,
                 const char* what, std::string& error) {
  if (end - p < 4) {
    error = std::string("the bundle ends before its ") + what + " count";
    return false;
  }
  const std::uint32_t count = ReadU32(p);
  p += 4;
  // count comes from the file and reserves no memory; one that is too large fails at the first
  // entry that doesn't fit.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - p < 8) {
      error = std::string("the bundle ends inside ") + what + " " + std::to_string(i);
      return false;
    }
    const std::uint32_t id = ReadU32(p);
    const std::uint32_t length = ReadU32(p + 4);
    p += 8;
    // Compares against the bytes left instead of forming p + length, which could point beyond the
    // buffer.
    if (static_cast<std::uint64_t>(end - p) < length) {
      error = std::string("the data of ") + what + " " + std::to_string(id) +
              " runs past the end of the bundle";
      return false;
    }
    entries.push_back(Entry{id, p, length});
    // p is the caller's pointer, so the next call goes on where this list ended.
    p += length;
  }
  return true;
}

}  // namespace

FindResult FindBundle(const std::uint8_t* file, std::size_t size, View& view, std::string& error) {
  view = View();
  if (size < kTrailerSize) return FindResult::Missing;
  const std::uint8_t* trailer = file + size - kTrailerSize;
  if (std::memcmp(trailer + 16, kMagic, sizeof(kMagic)) != 0) return FindResult::Missing;
  const std::uint64_t offset = ReadU64(trailer);
  const std::uint64_t length = ReadU64(trailer + 8);
  const std::uint64_t before = size - kTrailerSize;
  // Testing offset first keeps the subtraction from wrapping. In a file of 1000 bytes, before is
  // 976, so an offset of 900 demands a length of 76.
  if (offset > before || length != before - offset) {
    error = "the bundle trailer names a payload that does not fit the file";
    return FindResult::Damaged;
  }
  const std::uint8_t* p = file + offset;
  const std::uint8_t* end = trailer;
  if (end - p < 4 || ReadU32(p) != kVersion) {
    error = "the bundle has an unknown format version";
    return FindResult::Damaged;
  }
  p += 4;
  view.imageSize = static_cast<std::size_t>(offset);
  if (!ReadEntries(p, end, view.strings, "string", error) ||
      !ReadEntries(p, end, view.blocks, "block", error)) {
    // Drops entries read before the failure, so a damaged bundle leaves an empty view.
    view = View();
    return FindResult::Damaged;
  }
  if (p != end) {
    view = View();
    error = "the bundle holds bytes after its last block";
    return FindResult::Damaged;
  }
  return FindResult::Found;
}

// The first entry wins when an id occurs twice; null means none has it. The pointer leads into the
// view's vector and lasts only while that is unchanged.
const Entry* FindString(const View& view, std::uint32_t id) {
  for (const Entry& e : view.strings) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Strings and blocks are searched separately, so the same id may occur in both.
const Entry* FindBlock(const View& view, std::uint32_t id) {
  for (const Entry& e : view.blocks) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::vector<std::uint8_t> BuildBundle(
    std::uint64_t imageSize, const std::vector<std::pair<std::uint32_t, std::string>>& strings,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& blocks) {
  std::vector<std::uint8_t> out;
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(strings.size()));
  for (const auto& [id, text] : strings) {
    PutU32(out, id);
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  PutU32(out, static_cast<std::uint32_t>(blocks.size()));
  for (const auto& [id, data] : blocks) {
    PutU32(out, id);
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  // Taken before the trailer is added, which it must not include. With no strings and no blocks
  // the payload is 12 bytes and the result 36.
  const std::uint64_t payloadSize = out.size();
  // imageSize becomes the payload offset, so it must equal the length of the file this is appended
  // to, or FindBundle reports damage.
  PutU64(out, imageSize);
  PutU64(out, payloadSize);
  out.insert(out.end(), kMagic, kMagic + sizeof(kMagic));
  return out;
}

}  // namespace corvid::bundle
