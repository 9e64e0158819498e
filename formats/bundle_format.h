// The configuration bundle of the Linux launcher: the string slots and data
// blocks (the packaged-file table) appended to the ELF file by corvid-pack,
// found through a fixed trailer at the end of the file.
//
//   [ELF image][payload][trailer]
//   payload, little-endian:
//     u32 version (1)
//     u32 string count, then per string: u32 id, u32 length, bytes
//     u32 block count,  then per block:  u32 id, u32 length, bytes
//   trailer (24 bytes): u64 payload offset, u64 payload size, "CORVIDB1"
//
// Portable code without system headers: the POSIX backend reads it and
// corvid-pack writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvid::bundle {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kTrailerSize = 24;
constexpr char kMagic[8] = {'C', 'O', 'R', 'V', 'I', 'D', 'B', '1'};

struct Entry {
  std::uint32_t id;
  const std::uint8_t* data;
  std::size_t size;
};

struct View {
  std::size_t imageSize = 0;  // bytes of the file before the payload
  std::vector<Entry> strings;
  std::vector<Entry> blocks;
};

enum class FindResult { Found, Missing, Damaged };

// Looks for the bundle at the end of file. Missing: no trailer. Damaged: a
// trailer whose payload doesn't fit or doesn't parse (error says why).
FindResult FindBundle(const std::uint8_t* file, std::size_t size, View& view, std::string& error);

const Entry* FindString(const View& view, std::uint32_t id);
const Entry* FindBlock(const View& view, std::uint32_t id);

// Payload and trailer for an image of imageSize bytes, to be appended to it.
std::vector<std::uint8_t> BuildBundle(
    std::uint64_t imageSize, const std::vector<std::pair<std::uint32_t, std::string>>& strings,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& blocks);

}  // namespace corvid::bundle
