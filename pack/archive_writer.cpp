#include "pack/archive_writer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "formats/bytes.h"
#include "pack/host_files.h"

namespace corvid::pack {

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // "root/a/b", folders end in '/'
  std::string path;  // on this host; empty for a folder
  std::uint32_t mode = 0;
  std::int64_t unixTime = 0;
};

std::int64_t UnixTime(const fs::path& path) {
  std::error_code code;
  const auto written = fs::last_write_time(path, code);
  if (code) return 0;
  const auto system = std::chrono::time_point_cast<std::chrono::seconds>(
      written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  return static_cast<std::int64_t>(system.time_since_epoch().count());
}

std::uint32_t UnixMode(const fs::path& path, bool folder) {
  std::error_code code;
  const fs::perms perms = fs::status(path, code).permissions();
  std::uint32_t mode = code ? 0 : static_cast<std::uint32_t>(perms) & 0777;
  if (mode == 0) mode = folder ? 0755 : 0644;
  return mode;
}

// Every file and folder below folder, in name order, so that two builds of
// the same image give the same archive.
bool ListTree(const std::string& folder, const std::string& rootName, std::vector<Entry>& entries,
              std::string& error) {
  std::error_code code;
  const fs::path root = fs::u8path(folder);
  entries.push_back({rootName + "/", std::string(), UnixMode(root, true), UnixTime(root)});
  std::vector<Entry> found;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, code), end;
       !code && it != end; it.increment(code)) {
    const fs::path relative = it->path().lexically_relative(root);
    const bool folderEntry = it->is_directory(code);
    std::string name = rootName + "/" + relative.generic_u8string();
    if (folderEntry) name += "/";
    found.push_back({name, folderEntry ? std::string() : it->path().u8string(), UnixMode(it->path(), folderEntry),
                     UnixTime(it->path())});
  }
  if (code) {
    error = "cannot list " + folder + ": " + code.message();
    return false;
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  entries.insert(entries.end(), found.begin(), found.end());
  return true;
}

void Put16(std::vector<std::uint8_t>& out, std::size_t value) { bytes::PutU16(out, static_cast<std::uint16_t>(value)); }
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) { bytes::PutU32(out, value); }
void PutText(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The DOS date and time of the zip headers (local time as UTC here: the
// archive shows the same time on every machine).
std::uint32_t DosDateTime(std::int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime < 315532800 ? 315532800 : unixTime);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  const std::uint32_t date = static_cast<std::uint32_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
  return (date << 16) | time;
}

bool Deflate(const std::vector<std::uint8_t>& data, int windowBits, std::vector<std::uint8_t>& out, bool best = false) {
  z_stream stream{};
  if (deflateInit2(&stream, best ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

// Readable by everyone, as a downloaded archive would be.
bool WriteArchiveFile(const std::string& archive, const std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!WriteFileReplacing(archive, bytes, std::string(), error)) return false;
  std::error_code code;
  fs::permissions(fs::u8path(archive),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, code);
  return true;
}

bool ReadEntry(const Entry& entry, std::vector<std::uint8_t>& data, std::string& error) {
  if (!ReadWholeFile(entry.path, data, error)) return false;
  if (data.size() >= 0xFFFFFFFFull) {
    error = entry.path + ": larger than the 4 GiB an archive entry can hold here";
    return false;
  }
  return true;
}

}  // namespace

bool WriteZipArchive(const std::string& folder, const std::string& rootName, const std::string& archive,
                     std::string& error) {
  std::vector<Entry> entries;
  if (!ListTree(folder, rootName, entries, error)) return false;
  std::vector<std::uint8_t> out, central;
  for (const Entry& entry : entries) {
    std::vector<std::uint8_t> data, packed;
    if (!entry.path.empty() && !ReadEntry(entry, data, error)) return false;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    const bool deflated = !data.empty() && Deflate(data, -MAX_WBITS, packed) && packed.size() < data.size();
    const std::vector<std::uint8_t>& stored = deflated ? packed : data;
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    if (out.size() + stored.size() >= 0xFFFFFFFFull) {
      error = archive + ": larger than the 4 GiB a zip file can hold";
      return false;
    }
    const std::uint32_t when = DosDateTime(entry.unixTime);
    // Local header.
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0x0800);  // names in UTF-8
    Put16(out, deflated ? 8 : 0);
    Put32(out, when);
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(stored.size()));
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
    Put16(out, 0);
    PutText(out, entry.name);
    out.insert(out.end(), stored.begin(), stored.end());
    // Central directory record: made by Unix (3), so the modes are read.
    const bool folderEntry = entry.path.empty();
    Put32(central, 0x02014b50);
    Put16(central, (3 << 8) | 20);
    Put16(central, 20);
    Put16(central, 0x0800);
    Put16(central, deflated ? 8 : 0);
    Put32(central, when);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(stored.size()));
    Put32(central, static_cast<std::uint32_t>(data.size()));
    Put16(central, static_cast<std::uint32_t>(entry.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, ((folderEntry ? 0040000u : 0100000u) | entry.mode) << 16 | (folderEntry ? 0x10u : 0u));
    Put32(central, offset);
    PutText(central, entry.name);
  }
  if (entries.size() > 0xFFFF) {
    error = archive + ": more than 65535 entries, more than a zip file without its 64-bit records holds";
    return false;
  }
  const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return WriteArchiveFile(archive, out, error);
}

namespace {

void PutOctal(std::uint8_t* field, std::size_t width, std::uint64_t value) {
  // width - 1 digits and a NUL, as ustar readers expect.
  for (std::size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<std::uint8_t>('0' + (value & 7));
  field[width - 1] = 0;
}

// One ustar header; a name too long for name and prefix fails.
bool TarHeader(const Entry& entry, std::uint64_t size, std::uint8_t (&block)[512], std::string& error) {
  std::memset(block, 0, sizeof(block));
  std::string name = entry.name, prefix;
  if (name.size() > 100) {
    // Split at a '/' so that prefix has at most 155 bytes and name 100.
    const std::size_t from = name.size() - 101;
    const std::size_t slash = name.find('/', from);
    if (slash == std::string::npos || slash > 155 || slash == name.size() - 1 + (entry.path.empty() ? 0 : 1)) {
      error = "the name " + entry.name + " is too long for a tar file (ustar)";
      return false;
    }
    prefix = name.substr(0, slash);
    name = name.substr(slash + 1);
    if (name.size() > 100) {
      error = "the name " + entry.name + " is too long for a tar file (ustar)";
      return false;
    }
  }
  std::memcpy(block, name.data(), name.size());
  PutOctal(block + 100, 8, entry.mode);
  PutOctal(block + 108, 8, 0);
  PutOctal(block + 116, 8, 0);
  PutOctal(block + 124, 12, size);
  PutOctal(block + 136, 12, static_cast<std::uint64_t>(entry.unixTime < 0 ? 0 : entry.unixTime));
  std::memset(block + 148, ' ', 8);
  block[156] = entry.path.empty() ? '5' : '0';
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  std::memcpy(block + 265, "root", 4);
  std::memcpy(block + 297, "root", 4);
  std::memcpy(block + 345, prefix.data(), prefix.size());
  std::uint32_t sum = 0;
  for (std::uint8_t byte : block) sum += byte;
  PutOctal(block + 148, 7, sum);
  block[155] = ' ';
  return true;
}

}  // namespace

bool WriteTarGzArchive(const std::string& folder, const std::string& rootName, const std::string& archive,
                       std::string& error) {
  std::vector<Entry> entries;
  if (!ListTree(folder, rootName, entries, error)) return false;
  std::vector<std::uint8_t> tar;
  for (const Entry& entry : entries) {
    std::vector<std::uint8_t> data;
    if (!entry.path.empty() && !ReadEntry(entry, data, error)) return false;
    std::uint8_t block[512];
    if (!TarHeader(entry, data.size(), block, error)) return false;
    tar.insert(tar.end(), block, block + sizeof(block));
    tar.insert(tar.end(), data.begin(), data.end());
    tar.resize((tar.size() + 511) / 512 * 512, 0);
  }
  tar.resize(tar.size() + 1024, 0);  // two empty blocks end the archive
  std::vector<std::uint8_t> gz;
  if (!GzipBytes(tar, gz)) {
    error = archive + ": the compression failed";
    return false;
  }
  return WriteArchiveFile(archive, gz, error);
}

bool GzipBytes(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out, bool best) {
  return Deflate(data, MAX_WBITS + 16, out, best);
}

}  // namespace corvid::pack
