#include "pack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "formats/bytes.h"

namespace corvid::pack::pe {

namespace {

using bytes::PutU16;
using bytes::PutU32;
using bytes::ReadU16;
using bytes::ReadU32;
using bytes::SetU16;
using bytes::SetU32;

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kRsrcCharacteristics = 0x40000040u;  // initialised data, readable
constexpr std::size_t kDebugEntrySize = 28;
// Limits of a tree we read: directories may share subtrees, so a damaged
// tree could name far more entries than its bytes hold.
constexpr std::size_t kMaxResources = 65536;
constexpr std::size_t kMaxDirectoryEntries = 1 << 20;

std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The bytes a section takes in memory; the loader wants the next section
// right behind them (after alignment), so this, not the raw size, counts.
std::uint64_t MemoryEnd(const Section& s) {
  return static_cast<std::uint64_t>(s.virtualAddress) + (s.virtualSize != 0 ? s.virtualSize : s.rawSize);
}

std::u16string UpperAscii(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// Reads the resource tree within [base, base + limit) of the file, where
// base is the file offset of the tree's root and rva its address.
class TreeReader {
 public:
  TreeReader(const Image& image, std::size_t base, std::size_t limit, std::vector<Resource>& out)
      : image_(image), file_(*image.file), base_(base), limit_(limit), out_(out) {}

  bool Read(std::string& error) {
    std::vector<ResourceKey> path;
    return ReadDirectory(0, 0, path, error);
  }

 private:
  bool Fits(std::uint64_t offset, std::uint64_t size) const { return offset <= limit_ && size <= limit_ - offset; }

  bool ReadKey(std::uint32_t field, ResourceKey& key, std::string& error) {
    if ((field & kSubdirectoryBit) == 0) {
      key = ResourceKey::Id(field & 0xFFFF);
      return true;
    }
    const std::uint32_t offset = field & ~kSubdirectoryBit;
    if (!Fits(offset, 2)) {
      error = "a resource name lies outside the resource section";
      return false;
    }
    const std::uint16_t length = ReadU16(file_, base_ + offset);
    if (!Fits(offset + 2ull, 2ull * length)) {
      error = "a resource name runs past the end of the resource section";
      return false;
    }
    key.isId = false;
    key.id = 0;
    key.name.clear();
    for (std::uint16_t i = 0; i < length; ++i) key.name += static_cast<char16_t>(ReadU16(file_, base_ + offset + 2 + 2 * i));
    return true;
  }

  bool ReadDirectory(std::uint32_t offset, int level, std::vector<ResourceKey>& path, std::string& error) {
    if (!Fits(offset, 16)) {
      error = "a resource directory lies outside the resource section";
      return false;
    }
    const std::size_t at = base_ + offset;
    const std::uint32_t count = static_cast<std::uint32_t>(ReadU16(file_, at + 12)) + ReadU16(file_, at + 14);
    if (!Fits(offset + 16ull, 8ull * count)) {
      error = "a resource directory's entries run past the end of the resource section";
      return false;
    }
    entriesSeen_ += count;
    if (entriesSeen_ > kMaxDirectoryEntries) {
      error = "the resource directories name more entries than a launcher can hold";
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = at + 16 + 8 * i;
      const std::uint32_t nameField = ReadU32(file_, entry);
      const std::uint32_t dataField = ReadU32(file_, entry + 4);
      ResourceKey key;
      if (level < 2) {
        if (!ReadKey(nameField, key, error)) return false;
      } else {
        key = ResourceKey::Id(nameField & 0xFFFF);
      }
      const bool subdirectory = (dataField & kSubdirectoryBit) != 0;
      if (subdirectory != (level < 2)) {
        error = level < 2 ? "a resource directory entry at type or name level points at data"
                          : "a resource language entry points at another directory";
        return false;
      }
      path.push_back(key);
      const bool ok = subdirectory ? ReadDirectory(dataField & ~kSubdirectoryBit, level + 1, path, error)
                                   : ReadLeaf(dataField, path, error);
      path.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  bool ReadLeaf(std::uint32_t offset, const std::vector<ResourceKey>& path, std::string& error) {
    if (!Fits(offset, 16)) {
      error = "a resource data entry lies outside the resource section";
      return false;
    }
    if (out_.size() >= kMaxResources) {
      error = "the resource tree holds more entries than a launcher can";
      return false;
    }
    const std::size_t at = base_ + offset;
    const std::uint32_t rva = ReadU32(file_, at);
    const std::uint32_t size = ReadU32(file_, at + 4);
    std::size_t dataOffset = 0;
    if (!image_.RvaToOffset(rva, size, dataOffset)) {
      error = "the data of a resource lies outside the file's sections";
      return false;
    }
    Resource resource;
    resource.type = path[0];
    resource.name = path[1];
    resource.language = static_cast<std::uint16_t>(path[2].id);
    resource.codePage = ReadU32(file_, at + 8);
    resource.data.assign(file_.begin() + static_cast<std::ptrdiff_t>(dataOffset),
                         file_.begin() + static_cast<std::ptrdiff_t>(dataOffset + size));
    out_.push_back(std::move(resource));
    return true;
  }

  const Image& image_;
  const std::vector<std::uint8_t>& file_;
  std::size_t base_;
  std::size_t limit_;
  std::vector<Resource>& out_;
  std::size_t entriesSeen_ = 0;
};

}  // namespace

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Named entries come before numbered ones, as the loader's search expects.
  if (a.isId != b.isId) return !a.isId;
  if (a.isId) return a.id < b.id;
  const std::u16string ua = UpperAscii(a.name);
  const std::u16string ub = UpperAscii(b.name);
  if (ua != ub) return ua < ub;
  return a.name < b.name;
}

bool operator==(const ResourceKey& a, const ResourceKey& b) {
  return a.isId == b.isId && (a.isId ? a.id == b.id : a.name == b.name);
}

bool Image::RvaToOffset(std::uint32_t rva, std::uint32_t size, std::size_t& offset) const {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress || static_cast<std::uint64_t>(rva) + size > MemoryEnd(s)) continue;
    const std::uint64_t within = rva - s.virtualAddress;
    if (within + size > s.rawSize) continue;
    const std::uint64_t at = s.rawOffset + within;
    if (at + size > file->size()) return false;
    offset = static_cast<std::size_t>(at);
    return true;
  }
  return false;
}

int Image::SectionOfRva(std::uint32_t rva) const {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    // The same extent the writer places new sections after: raw data past
    // the virtual size is not part of the section in memory.
    if (rva >= s.virtualAddress && rva < MemoryEnd(s)) return static_cast<int>(i);
  }
  return -1;
}

bool ParseImage(const std::vector<std::uint8_t>& file, Image& image, std::string& error) {
  image = Image();
  image.file = &file;
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') {
    error = "not a PE file (no MZ header)";
    return false;
  }
  const std::uint32_t peOffset = ReadU32(file, 0x3C);
  if (static_cast<std::uint64_t>(peOffset) + 24 > file.size() || std::memcmp(&file[peOffset], "PE\0\0", 4) != 0) {
    error = "not a PE file (no PE signature where the MZ header points)";
    return false;
  }
  image.coffOffset = peOffset + 4;
  const std::uint16_t sectionCount = ReadU16(file, image.coffOffset + 2);
  image.pointerToSymbolTable = ReadU32(file, image.coffOffset + 8);
  const std::uint16_t optionalSize = ReadU16(file, image.coffOffset + 16);
  image.optionalOffset = image.coffOffset + 20;
  if (image.optionalOffset + optionalSize > file.size() || optionalSize < 2) {
    error = "the PE optional header runs past the end of the file";
    return false;
  }
  const std::uint16_t magic = ReadU16(file, image.optionalOffset);
  if (magic != 0x10B && magic != 0x20B) {
    error = "the PE optional header has an unknown magic number";
    return false;
  }
  image.pe32Plus = magic == 0x20B;
  const std::size_t fixedSize = image.pe32Plus ? 112 : 96;
  if (optionalSize < fixedSize) {
    error = "the PE optional header is too short";
    return false;
  }
  image.sectionAlignment = ReadU32(file, image.optionalOffset + 32);
  image.fileAlignment = ReadU32(file, image.optionalOffset + 36);
  image.sizeOfHeaders = ReadU32(file, image.optionalOffset + 60);
  image.numberOfDirectories = ReadU32(file, image.optionalOffset + fixedSize - 4);
  if (image.numberOfDirectories > 16 || fixedSize + 8ull * image.numberOfDirectories > optionalSize) {
    error = "the PE data directory does not fit the optional header";
    return false;
  }
  if (!IsPowerOfTwo(image.fileAlignment) || !IsPowerOfTwo(image.sectionAlignment) ||
      image.sectionAlignment < image.fileAlignment) {
    error = "the PE header has an invalid file or section alignment";
    return false;
  }
  for (std::uint32_t i = 0; i < image.numberOfDirectories; ++i) {
    const std::size_t at = image.DirectoryOffset(static_cast<int>(i));
    image.directories.push_back(DataDirectory{ReadU32(file, at), ReadU32(file, at + 4)});
  }
  image.sectionTableOffset = image.optionalOffset + optionalSize;
  if (image.sectionTableOffset + kSectionHeaderSize * sectionCount > file.size() ||
      image.sectionTableOffset + kSectionHeaderSize * sectionCount > image.sizeOfHeaders) {
    error = "the PE section table runs past the end of the headers or of the file";
    return false;
  }
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = image.sectionTableOffset + kSectionHeaderSize * i;
    Section s;
    std::memcpy(s.name, &file[at], 8);
    s.virtualSize = ReadU32(file, at + 8);
    s.virtualAddress = ReadU32(file, at + 12);
    s.rawSize = ReadU32(file, at + 16);
    s.rawOffset = ReadU32(file, at + 20);
    s.characteristics = ReadU32(file, at + 36);
    if (s.rawSize != 0 && static_cast<std::uint64_t>(s.rawOffset) + s.rawSize > file.size()) {
      error = "section " + std::string(s.name, strnlen(s.name, 8)) +
              " runs past the end of the file (the file is truncated)";
      return false;
    }
    image.sections.push_back(s);
  }
  return true;
}

bool ReadResources(const Image& image, std::vector<Resource>& resources, std::string& error) {
  resources.clear();
  const DataDirectory dir = image.Directory(kDirResource);
  if (dir.address == 0) return true;
  const int index = image.SectionOfRva(dir.address);
  if (index < 0) {
    error = "the resource directory lies outside every section";
    return false;
  }
  const Section& s = image.sections[index];
  const std::uint32_t within = dir.address - s.virtualAddress;
  if (within >= s.rawSize) {
    error = "the resource directory lies outside the data of its section";
    return false;
  }
  TreeReader reader(image, s.rawOffset + within, s.rawSize - within, resources);
  if (!reader.Read(error)) {
    error = "damaged resource tree: " + error;
    return false;
  }
  return true;
}

namespace {

// The tree's shape: the types, their names, and each name's leaves (indices
// into the sorted resources).
struct NameGroup {
  ResourceKey key;
  std::vector<std::size_t> leaves;
};
struct TypeGroup {
  ResourceKey key;
  std::vector<NameGroup> names;
};

// Where each part of the tree lies, as offsets from its start.
struct TreeLayout {
  std::vector<std::uint32_t> typeDirOffset;
  std::vector<std::uint32_t> nameDirOffset;
  std::uint32_t entriesOffset = 0;
  std::map<std::u16string, std::uint32_t> nameOffsets;
  std::vector<std::uint32_t> dataOffset;
  std::uint32_t total = 0;
};

// Sorted by type, name and language, with one leaf per (type, name,
// language); a later duplicate replaces an earlier one.
std::vector<Resource> SortAndMerge(std::vector<Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  std::vector<Resource> unique;
  for (Resource& r : resources) {
    if (!unique.empty() && unique.back().type == r.type && unique.back().name == r.name &&
        unique.back().language == r.language) {
      unique.back() = std::move(r);
    } else {
      unique.push_back(std::move(r));
    }
  }
  return unique;
}

std::vector<TypeGroup> GroupResources(const std::vector<Resource>& unique) {
  std::vector<TypeGroup> types;
  for (std::size_t i = 0; i < unique.size(); ++i) {
    if (types.empty() || !(types.back().key == unique[i].type)) types.push_back(TypeGroup{unique[i].type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().key == unique[i].name)) names.push_back(NameGroup{unique[i].name, {}});
    names.back().leaves.push_back(i);
  }
  return types;
}

// All directories (root, type level, name level), the data entries, the
// names, then the data, each 8-byte aligned.
TreeLayout LayOutTree(const std::vector<TypeGroup>& types, const std::vector<Resource>& unique) {
  TreeLayout layout;
  std::uint32_t offset = 16 + 8 * static_cast<std::uint32_t>(types.size());
  for (const TypeGroup& t : types) {
    layout.typeDirOffset.push_back(offset);
    offset += 16 + 8 * static_cast<std::uint32_t>(t.names.size());
  }
  for (const TypeGroup& t : types) {
    for (const NameGroup& n : t.names) {
      layout.nameDirOffset.push_back(offset);
      offset += 16 + 8 * static_cast<std::uint32_t>(n.leaves.size());
    }
  }
  layout.entriesOffset = offset;
  offset += 16 * static_cast<std::uint32_t>(unique.size());
  auto placeName = [&](const ResourceKey& key) {
    if (key.isId || layout.nameOffsets.count(key.name)) return;
    layout.nameOffsets[key.name] = offset;
    offset += 2 + 2 * static_cast<std::uint32_t>(key.name.size());
  };
  for (const TypeGroup& t : types) {
    placeName(t.key);
    for (const NameGroup& n : t.names) placeName(n.key);
  }
  for (const Resource& r : unique) {
    offset = static_cast<std::uint32_t>(AlignUp(offset, 8));
    layout.dataOffset.push_back(offset);
    offset += static_cast<std::uint32_t>(r.data.size());
  }
  layout.total = static_cast<std::uint32_t>(AlignUp(offset, 8));
  return layout;
}

template <typename KeyOf, typename TargetOf>
void PutDirectory(std::vector<std::uint8_t>& tree, const TreeLayout& layout, std::size_t count, KeyOf keyOf,
                  TargetOf targetOf) {
  std::uint16_t named = 0, numbered = 0;
  for (std::size_t i = 0; i < count; ++i) (keyOf(i).isId ? numbered : named)++;
  PutU32(tree, 0);  // characteristics
  PutU32(tree, 0);  // time stamp: 0 keeps the output deterministic
  PutU32(tree, 0);  // version
  PutU16(tree, named);
  PutU16(tree, numbered);
  for (std::size_t i = 0; i < count; ++i) {
    const ResourceKey& key = keyOf(i);
    PutU32(tree, key.isId ? key.id : (kSubdirectoryBit | layout.nameOffsets.at(key.name)));
    PutU32(tree, targetOf(i));
  }
}

void PutDirectories(std::vector<std::uint8_t>& tree, const std::vector<TypeGroup>& types,
                    const std::vector<Resource>& unique, const TreeLayout& layout) {
  PutDirectory(tree, layout, types.size(), [&](std::size_t i) -> const ResourceKey& { return types[i].key; },
               [&](std::size_t i) { return kSubdirectoryBit | layout.typeDirOffset[i]; });
  std::size_t nameIndex = 0;
  for (const TypeGroup& t : types) {
    const std::size_t first = nameIndex;
    PutDirectory(tree, layout, t.names.size(), [&](std::size_t i) -> const ResourceKey& { return t.names[i].key; },
                 [&](std::size_t i) { return kSubdirectoryBit | layout.nameDirOffset[first + i]; });
    nameIndex += t.names.size();
  }
  for (const TypeGroup& t : types) {
    for (const NameGroup& n : t.names) {
      std::vector<ResourceKey> languages;
      for (std::size_t leaf : n.leaves) languages.push_back(ResourceKey::Id(unique[leaf].language));
      PutDirectory(tree, layout, n.leaves.size(), [&](std::size_t i) -> const ResourceKey& { return languages[i]; },
                   [&](std::size_t i) { return layout.entriesOffset + 16 * static_cast<std::uint32_t>(n.leaves[i]); });
    }
  }
}

void PutDataEntries(std::vector<std::uint8_t>& tree, const std::vector<Resource>& unique, const TreeLayout& layout,
                    std::uint32_t sectionRva) {
  for (std::size_t i = 0; i < unique.size(); ++i) {
    PutU32(tree, sectionRva + layout.dataOffset[i]);
    PutU32(tree, static_cast<std::uint32_t>(unique[i].data.size()));
    PutU32(tree, unique[i].codePage);
    PutU32(tree, 0);
  }
}

// The names in the order of their offsets.
void PutNames(std::vector<std::uint8_t>& tree, const TreeLayout& layout) {
  std::vector<std::pair<std::uint32_t, const std::u16string*>> names;
  for (const auto& [name, at] : layout.nameOffsets) names.emplace_back(at, &name);
  std::sort(names.begin(), names.end());
  for (const auto& [at, name] : names) {
    PutU16(tree, static_cast<std::uint16_t>(name->size()));
    for (char16_t c : *name) PutU16(tree, static_cast<std::uint16_t>(c));
  }
}

void PutData(std::vector<std::uint8_t>& tree, const std::vector<Resource>& unique, const TreeLayout& layout) {
  for (std::size_t i = 0; i < unique.size(); ++i) {
    tree.resize(layout.dataOffset[i], 0);
    tree.insert(tree.end(), unique[i].data.begin(), unique[i].data.end());
  }
  tree.resize(layout.total, 0);
}

// Where the sections' data ends in the file (the trailing part, such as the
// symbol table, string table and signature, begins there) and in memory,
// and where the first section's data begins.
struct SectionExtent {
  std::uint64_t dataEnd = 0;
  std::uint64_t virtualEnd = 0;
  std::uint64_t firstRaw = 0;
};

bool MeasureSections(const Image& image, SectionExtent& extent, std::string& error) {
  const std::vector<std::uint8_t>& file = *image.file;
  extent.dataEnd = image.sizeOfHeaders;
  extent.virtualEnd = image.sizeOfHeaders;
  extent.firstRaw = file.size();
  for (const Section& s : image.sections) {
    if (s.rawSize != 0) {
      extent.dataEnd = std::max<std::uint64_t>(extent.dataEnd, static_cast<std::uint64_t>(s.rawOffset) + s.rawSize);
      extent.firstRaw = std::min<std::uint64_t>(extent.firstRaw, s.rawOffset);
    }
    extent.virtualEnd = std::max(extent.virtualEnd, MemoryEnd(s));
  }
  if (extent.dataEnd > file.size()) {
    error = "the headers run past the end of the file";
    return false;
  }
  return true;
}

// Reuse the resource section when nothing follows it, neither in the
// address space nor in the file, and no other directory points into it.
// Everything from its raw offset on is rewritten, so its data must also
// start after the headers and after the data of every other section: a
// section whose raw data overlaps theirs would cut them off.
bool CanRewriteInPlace(const Image& image, int rsrcIndex, const SectionExtent& extent) {
  const std::size_t sectionCount = image.sections.size();
  if (rsrcIndex < 0 || static_cast<std::size_t>(rsrcIndex) != sectionCount - 1) return false;
  const DataDirectory resourceDir = image.Directory(kDirResource);
  const Section& s = image.sections[rsrcIndex];
  bool inPlace = s.virtualAddress == resourceDir.address && s.rawSize != 0 &&
                 static_cast<std::uint64_t>(s.rawOffset) + s.rawSize == extent.dataEnd &&
                 MemoryEnd(s) == extent.virtualEnd && s.rawOffset >= image.sizeOfHeaders;
  for (std::size_t i = 0; inPlace && i + 1 < sectionCount; ++i) {
    const Section& other = image.sections[i];
    if (other.rawSize != 0 && static_cast<std::uint64_t>(other.rawOffset) + other.rawSize > s.rawOffset)
      inPlace = false;
  }
  for (std::size_t d = 0; inPlace && d < image.directories.size(); ++d) {
    if (static_cast<int>(d) == kDirResource || static_cast<int>(d) == kDirCertificate) continue;
    if (image.directories[d].address != 0 && image.SectionOfRva(image.directories[d].address) == rsrcIndex)
      inPlace = false;
  }
  return inPlace;
}

// Where the tree goes: over the last section, or into a new one behind it.
struct TreePlacement {
  bool inPlace = false;
  int rsrcIndex = -1;
  std::uint32_t sectionRva = 0;
  std::uint64_t rawOffset = 0;
  std::uint64_t keepUntil = 0;  // bytes of the input copied unchanged before the tree
  std::size_t headerAt = 0;     // the tree's section header
};

bool PlaceTree(const Image& image, const SectionExtent& extent, TreePlacement& place, std::string& error) {
  const std::vector<std::uint8_t>& file = *image.file;
  const std::size_t sectionCount = image.sections.size();
  const DataDirectory resourceDir = image.Directory(kDirResource);
  place.rsrcIndex = resourceDir.address != 0 ? image.SectionOfRva(resourceDir.address) : -1;
  place.inPlace = CanRewriteInPlace(image, place.rsrcIndex, extent);
  place.keepUntil = extent.dataEnd;
  place.headerAt = image.sectionTableOffset + kSectionHeaderSize * (place.inPlace ? place.rsrcIndex : sectionCount);
  if (place.inPlace) {
    const Section& s = image.sections[place.rsrcIndex];
    place.sectionRva = s.virtualAddress;
    place.rawOffset = s.rawOffset;
    place.keepUntil = s.rawOffset;
    return true;
  }
  if (sectionCount >= 0xFFFF || place.headerAt + kSectionHeaderSize > image.sizeOfHeaders ||
      place.headerAt + kSectionHeaderSize > extent.firstRaw) {
    error = "the PE headers have no room for another section header";
    return false;
  }
  for (std::size_t i = 0; i < kSectionHeaderSize; ++i) {
    if (file[place.headerAt + i] != 0) {
      error = "the PE headers have no free room for another section header";
      return false;
    }
  }
  // A section reaching to the end of the 32-bit address space leaves no
  // room; the truncated address would overlap it.
  const std::uint64_t alignedEnd = AlignUp(extent.virtualEnd, image.sectionAlignment);
  if (alignedEnd > 0xFFFFFFFFull) {
    error = "the sections fill the 4 GiB address space: no room for a resource section";
    return false;
  }
  place.sectionRva = static_cast<std::uint32_t>(alignedEnd);
  place.rawOffset = AlignUp(extent.dataEnd, image.fileAlignment);
  return true;
}

// The certificate table, which the output leaves out; end is 0 without one.
struct CertificateSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

bool FindCertificate(const Image& image, const SectionExtent& extent, CertificateSpan& cert,
                     std::vector<std::string>& notes, std::string& error) {
  const DataDirectory directory = image.Directory(kDirCertificate);
  if (directory.address == 0 || directory.size == 0) return true;
  cert.start = directory.address;
  cert.end = cert.start + directory.size;
  if (cert.start < extent.dataEnd || cert.end > image.file->size()) {
    error = "the certificate table does not lie after the sections inside the file";
    return false;
  }
  notes.push_back("removed the Authenticode signature, which no longer matches; sign the launcher after packing");
  return true;
}

// The trailing part moves to just behind the tree, without the certificate
// table.
struct TrailMove {
  std::uint64_t oldStart = 0;
  std::uint64_t newStart = 0;
  CertificateSpan cert;

  bool Dropped(std::uint64_t old) const { return cert.end != 0 && old >= cert.start && old < cert.end; }
  // An offset of the trailing part at its place in the output.
  std::uint64_t Map(std::uint64_t old) const {
    std::uint64_t moved = newStart + (old - oldStart);
    if (cert.end != 0 && old >= cert.end) moved -= cert.end - cert.start;
    return moved;
  }
};

void CopyWithTree(const std::vector<std::uint8_t>& file, const TreePlacement& place,
                  const std::vector<std::uint8_t>& tree, const TrailMove& trail, std::vector<std::uint8_t>& out) {
  out.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(place.keepUntil));
  out.resize(place.rawOffset, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(trail.newStart, 0);
  for (std::uint64_t i = trail.oldStart; i < file.size(); ++i) {
    if (trail.Dropped(i)) continue;
    out.push_back(file[i]);
  }
}

void WriteSectionHeader(const Image& image, const TreePlacement& place, std::uint32_t treeSize,
                        std::uint64_t rawSize, std::vector<std::uint8_t>& out) {
  const std::size_t at = place.headerAt;
  if (!place.inPlace) {
    std::memcpy(&out[at], ".rsrc\0\0\0", 8);
    SetU32(out, at + 24, 0);  // relocations
    SetU32(out, at + 28, 0);  // line numbers
    SetU32(out, at + 32, 0);
    SetU32(out, at + 36, kRsrcCharacteristics);
    SetU16(out, image.coffOffset + 2, static_cast<std::uint16_t>(image.sections.size() + 1));
  }
  SetU32(out, at + 8, treeSize);
  SetU32(out, at + 12, place.sectionRva);
  SetU32(out, at + 16, static_cast<std::uint32_t>(rawSize));
  SetU32(out, at + 20, static_cast<std::uint32_t>(place.rawOffset));
}

// Initialised data, SizeOfImage and the resource and certificate directories.
void UpdateOptionalHeader(const Image& image, const TreePlacement& place, std::uint32_t treeSize,
                          std::uint64_t rawSize, const CertificateSpan& cert, std::vector<std::uint8_t>& out) {
  // Initialised data grows by what the tree adds.
  const std::size_t initialisedAt = image.optionalOffset + 8;
  const std::uint32_t oldRaw = place.inPlace ? image.sections[place.rsrcIndex].rawSize : 0;
  SetU32(out, initialisedAt, ReadU32(out, initialisedAt) + static_cast<std::uint32_t>(rawSize) - oldRaw);
  const std::uint64_t sizeOfImage =
      AlignUp(place.sectionRva + static_cast<std::uint64_t>(treeSize), image.sectionAlignment);
  SetU32(out, image.optionalOffset + 56, static_cast<std::uint32_t>(sizeOfImage));
  SetU32(out, image.DirectoryOffset(kDirResource), place.sectionRva);
  SetU32(out, image.DirectoryOffset(kDirResource) + 4, treeSize);
  if (cert.end != 0) {
    SetU32(out, image.DirectoryOffset(kDirCertificate), 0);
    SetU32(out, image.DirectoryOffset(kDirCertificate) + 4, 0);
  }
}

// File offsets into the trailing part (the symbol table, debug data) move
// with it.
void MoveTrailPointers(const Image& image, const TrailMove& trail, std::uint64_t keepUntil,
                       std::vector<std::uint8_t>& out) {
  const std::uint64_t fileSize = image.file->size();
  if (image.pointerToSymbolTable >= trail.oldStart && image.pointerToSymbolTable < fileSize) {
    SetU32(out, image.coffOffset + 8, static_cast<std::uint32_t>(trail.Map(image.pointerToSymbolTable)));
  }
  const DataDirectory debug = image.Directory(kDirDebug);
  std::size_t debugAt = 0;
  if (debug.address != 0 && debug.size >= kDebugEntrySize && image.RvaToOffset(debug.address, debug.size, debugAt) &&
      debugAt + debug.size <= keepUntil) {
    for (std::size_t e = 0; e + kDebugEntrySize <= debug.size; e += kDebugEntrySize) {
      const std::uint32_t pointer = ReadU32(out, debugAt + e + 24);
      if (pointer >= trail.oldStart && pointer < fileSize) {
        SetU32(out, debugAt + e + 24, static_cast<std::uint32_t>(trail.Map(pointer)));
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> BuildResourceTree(std::vector<Resource> resources, std::uint32_t sectionRva) {
  const std::vector<Resource> unique = SortAndMerge(std::move(resources));
  const std::vector<TypeGroup> types = GroupResources(unique);
  const TreeLayout layout = LayOutTree(types, unique);
  std::vector<std::uint8_t> tree;
  tree.reserve(layout.total);
  PutDirectories(tree, types, unique, layout);
  PutDataEntries(tree, unique, layout, sectionRva);
  PutNames(tree, layout);
  PutData(tree, unique, layout);
  return tree;
}

std::uint32_t ComputeChecksum(const std::vector<std::uint8_t>& file, std::size_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    if (i >= checksumOffset && i < checksumOffset + 4) continue;
    std::uint32_t word = file[i];
    if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(file[i + 1]) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

bool ReplaceResources(const Image& image, const std::vector<Resource>& resources,
                      std::vector<std::uint8_t>& out, std::vector<std::string>& notes,
                      std::string& error) {
  if (image.numberOfDirectories <= kDirResource) {
    error = "the PE data directory has no resource entry";
    return false;
  }
  SectionExtent extent;
  TreePlacement place;
  CertificateSpan cert;
  if (!MeasureSections(image, extent, error) || !PlaceTree(image, extent, place, error) ||
      !FindCertificate(image, extent, cert, notes, error)) {
    return false;
  }

  const std::vector<std::uint8_t> tree = BuildResourceTree(resources, place.sectionRva);
  const std::uint64_t rawSize = AlignUp(tree.size(), image.fileAlignment);
  const TrailMove trail{extent.dataEnd, place.rawOffset + rawSize, cert};
  if (trail.newStart + (image.file->size() - extent.dataEnd) > 0xFFFFFFFFull ||
      place.sectionRva + AlignUp(tree.size(), image.sectionAlignment) > 0xFFFFFFFFull) {
    error = "the packed launcher would exceed the 4 GiB limit of a PE file";
    return false;
  }

  const std::uint32_t treeSize = static_cast<std::uint32_t>(tree.size());
  CopyWithTree(*image.file, place, tree, trail, out);
  WriteSectionHeader(image, place, treeSize, rawSize, out);
  UpdateOptionalHeader(image, place, treeSize, rawSize, cert, out);
  MoveTrailPointers(image, trail, place.keepUntil, out);
  SetU32(out, image.ChecksumOffset(), ComputeChecksum(out, image.ChecksumOffset()));
  return true;
}

}  // namespace corvid::pack::pe
