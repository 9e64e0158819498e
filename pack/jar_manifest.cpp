#include "pack/jar_manifest.h"

#include <zlib.h>

#include "formats/bytes.h"

namespace corvid::pack {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::size_t kMaxManifest = 16 * 1024 * 1024;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr char kManifestName[] = "META-INF/MANIFEST.MF";

bool Inflate(const std::uint8_t* data, std::size_t size, std::string& out, std::string& error) {
  z_stream stream{};
  // Negative window bits: raw deflate data, as zip entries hold it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    error = "cannot start inflating the manifest";
    return false;
  }
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  char chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, sizeof(chunk) - stream.avail_out);
    if (out.size() > kMaxManifest) {
      inflateEnd(&stream);
      error = "the manifest is larger than 16 MiB";
      return false;
    }
    // No progress with input left means the data ends early.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    error = "the manifest's deflated data is damaged";
    return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ReadJarManifest(const std::vector<std::uint8_t>& jar, std::string& manifest, bool& found, std::string& error) {
  using bytes::ReadU16;
  using bytes::ReadU32;
  manifest.clear();
  found = false;
  if (jar.size() < kEndSize) {
    error = "not a zip file (too short for its end record)";
    return false;
  }
  // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
  std::size_t end = jar.size() - kEndSize;
  const std::size_t lowest = jar.size() - kEndSize > kMaxComment ? jar.size() - kEndSize - kMaxComment : 0;
  for (;; --end) {
    if (ReadU32(jar, end) == kEndSignature && end + kEndSize + ReadU16(jar, end + 20) == jar.size()) break;
    if (end == lowest) {
      error = "not a zip file (no end of central directory record)";
      return false;
    }
  }
  const std::size_t entries = ReadU16(jar, end + 10);
  const std::uint32_t directorySize = ReadU32(jar, end + 12);
  const std::uint32_t directoryOffset = ReadU32(jar, end + 16);
  if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    error = "a zip64 archive, which corvid-pack does not read (give --set MainClass=NAME)";
    return false;
  }
  if (directoryOffset > end || directorySize > end - directoryOffset) {
    error = "damaged zip file (the central directory lies outside the file)";
    return false;
  }
  std::size_t at = directoryOffset;
  const std::size_t directoryEnd = directoryOffset + directorySize;
  for (std::size_t i = 0; i < entries; ++i) {
    if (directoryEnd - at < kCentralSize || ReadU32(jar, at) != kCentralSignature) {
      error = "damaged zip file (central directory entry " + std::to_string(i) + ")";
      return false;
    }
    const std::uint16_t flags = ReadU16(jar, at + 8);
    const std::uint16_t method = ReadU16(jar, at + 10);
    const std::uint32_t compressedSize = ReadU32(jar, at + 20);
    const std::size_t nameLength = ReadU16(jar, at + 28);
    const std::size_t extraLength = ReadU16(jar, at + 30);
    const std::size_t commentLength = ReadU16(jar, at + 32);
    const std::uint32_t localOffset = ReadU32(jar, at + 42);
    const std::size_t entrySize = kCentralSize + nameLength + extraLength + commentLength;
    if (directoryEnd - at < entrySize) {
      error = "damaged zip file (central directory entry " + std::to_string(i) + ")";
      return false;
    }
    const std::string_view name(reinterpret_cast<const char*>(jar.data() + at + kCentralSize), nameLength);
    at += entrySize;
    if (name != kManifestName) continue;
    if (flags & 1) {
      error = "the manifest is encrypted";
      return false;
    }
    if (localOffset > jar.size() || jar.size() - localOffset < kLocalSize || ReadU32(jar, localOffset) != kLocalSignature) {
      error = "damaged zip file (the manifest's local header)";
      return false;
    }
    const std::size_t dataOffset = localOffset + kLocalSize + ReadU16(jar, localOffset + 26) + ReadU16(jar, localOffset + 28);
    // The central directory's size is the one to trust: the local header
    // may leave it 0 when a data descriptor follows the data.
    if (dataOffset > jar.size() || jar.size() - dataOffset < compressedSize) {
      error = "damaged zip file (the manifest's data runs past the end)";
      return false;
    }
    const std::uint8_t* data = jar.data() + dataOffset;
    if (method == kStored) {
      if (compressedSize > kMaxManifest) {
        error = "the manifest is larger than 16 MiB";
        return false;
      }
      manifest.assign(reinterpret_cast<const char*>(data), compressedSize);
    } else if (method == kDeflated) {
      if (!Inflate(data, compressedSize, manifest, error)) return false;
    } else {
      error = "the manifest is compressed with method " + std::to_string(method) + " (only stored and deflated are read)";
      return false;
    }
    found = true;
    return true;
  }
  return true;
}

std::string MainAttribute(std::string_view manifest, std::string_view name) {
  std::string value;
  bool inValue = false;
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = manifest.size();
    const std::string_view line = manifest.substr(start, end - start);
    // A line ends at CR LF, LF or CR.
    start = end + (end + 1 < manifest.size() && manifest[end] == '\r' && manifest[end + 1] == '\n' ? 2 : 1);
    if (line.empty()) break;  // the main section ends at the first blank line
    if (line[0] == ' ') {
      if (inValue) value += line.substr(1);
      continue;
    }
    if (inValue) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (EqualsIgnoringCase(line.substr(0, colon), name)) {
      value = std::string(line.substr(colon + 1));
      inValue = true;
    }
  }
  return std::string(TrimBlanks(value));
}

}  // namespace corvid::pack
