#include "pack/launcher_file.h"

#include <set>

#include "formats/slots.h"
#include "pack/elf_bundle.h"
#include "pack/pe_resources.h"
#include "pack/text_codec.h"
#include "pack/windows_properties.h"

namespace corvid::pack {

namespace {

constexpr std::size_t kStringsPerBlock = 16;
constexpr std::size_t kMaxResourceString = 0xFFFF;
constexpr std::uint32_t kMessageTableId = 1;

std::uint32_t StringBlockIdOf(std::uint32_t slotId) { return slotId / kStringsPerBlock + 1; }

// The instance of (type, name) that stays: English (US) if present, else the
// lowest language.
const pe::Resource* FindPreferred(const std::vector<pe::Resource>& resources, std::uint32_t type, std::uint32_t name) {
  const pe::Resource* best = nullptr;
  for (const pe::Resource& r : resources) {
    if (!r.type.IsId(type) || !r.name.IsId(name)) continue;
    if (r.language == pe::kLanguageEnglishUs) return &r;
    if (best == nullptr || r.language < best->language) best = &r;
  }
  return best;
}

bool ReadPe(const std::vector<std::uint8_t>& file, bool unconfigured, LauncherContents& contents,
            std::string& error) {
  pe::Image image;
  std::vector<pe::Resource> resources;
  if (!pe::ParseImage(file, image, error) || !pe::ReadResources(image, resources, error)) return false;
  contents.format = LauncherFormat::Pe;
  if (unconfigured) return true;
  const pe::Resource* table = FindPreferred(resources, pe::kTypeRcData, kPackagedFileTableId);
  if (table == nullptr || FindPreferred(resources, pe::kTypeMessageTable, kMessageTableId) == nullptr) {
    error = "not a Corvid launcher: the Windows executable has no packaged-file table (RT_RCDATA 16000) "
            "or no event message table";
    return false;
  }
  contents.packagedTable = table->data;
  contents.slotTexts.assign(kSlotCount, std::string());
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const pe::Resource* block = FindPreferred(resources, pe::kTypeString, StringBlockIdOf(kSlots[i].id));
    if (block == nullptr) continue;
    std::vector<std::u16string> strings;
    if (!ParseStringBlock(block->data, strings)) {
      error = "damaged string table block " + std::to_string(StringBlockIdOf(kSlots[i].id)) + " (slot " +
              std::to_string(kSlots[i].id) + ")";
      return false;
    }
    contents.slotTexts[i] = Utf16ToUtf8(strings[kSlots[i].id % kStringsPerBlock]);
  }
  ReadProperties(resources, contents.shownProperties);
  return true;
}

bool ReadElf(const std::vector<std::uint8_t>& file, bool unconfigured, LauncherContents& contents,
             std::string& error) {
  elf::Launcher launcher;
  if (!elf::ReadLauncher(file, launcher, error)) return false;
  contents.format = LauncherFormat::Elf;
  if (unconfigured) return true;
  if (!launcher.hasBundle) {
    error =
        "not a Corvid launcher: the ELF file carries no configuration bundle. If it was one, strip or objcopy "
        "removed the bundle that corvid-pack appends after the ELF image; pack the launcher as built instead "
        "(it carries no debug information to strip), or give --defaults to start this one from the shipped "
        "configuration";
    return false;
  }
  contents.slotTexts.assign(kSlotCount, std::string());
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const auto found = launcher.strings.find(kSlots[i].id);
    if (found != launcher.strings.end()) contents.slotTexts[i] = found->second;
  }
  const auto table = launcher.blocks.find(kPackagedFileTableId);
  if (table != launcher.blocks.end()) contents.packagedTable = table->second;
  return true;
}

// The string blocks that hold slots.
std::set<std::uint32_t> SlotBlockIds() {
  std::set<std::uint32_t> ids;
  for (std::size_t i = 0; i < kSlotCount; ++i) ids.insert(StringBlockIdOf(kSlots[i].id));
  return ids;
}

// The resources a launcher file does not own, which stay as they are.
std::vector<pe::Resource> KeptResources(const std::vector<pe::Resource>& old, const std::set<std::uint32_t>& ownedBlocks,
                                        bool iconReplaced) {
  auto owned = [&](const pe::Resource& r) {
    if (r.type.isId && r.type.id == pe::kTypeString && r.name.isId && ownedBlocks.count(r.name.id)) return true;
    if (r.type.IsId(pe::kTypeRcData) && r.name.IsId(kPackagedFileTableId)) return true;
    return iconReplaced && (r.type.IsId(pe::kTypeGroupIcon) || r.type.IsId(pe::kTypeIcon));
  };
  std::vector<pe::Resource> kept;
  for (const pe::Resource& r : old) {
    if (!owned(r)) kept.push_back(r);
  }
  return kept;
}

// The string block blockId with the slots' texts in it.
bool BuildSlotBlock(const std::vector<pe::Resource>& old, std::uint32_t blockId, const LauncherContents& contents,
                    pe::Resource& block, std::string& error) {
  block.type = pe::ResourceKey::Id(pe::kTypeString);
  block.name = pe::ResourceKey::Id(blockId);
  std::vector<std::u16string> strings(kStringsPerBlock);
  if (const pe::Resource* existing = FindPreferred(old, pe::kTypeString, blockId)) {
    // Strings of the block that are not slots stay as they are.
    if (!ParseStringBlock(existing->data, strings)) {
      error = "damaged string table block " + std::to_string(blockId);
      return false;
    }
    block.language = existing->language;
    block.codePage = existing->codePage;
  }
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (StringBlockIdOf(kSlots[i].id) != blockId) continue;
    std::size_t bad = 0;
    if (!Utf8ToUtf16(contents.slotTexts[i], strings[kSlots[i].id % kStringsPerBlock], bad)) {
      error = std::string(kSlots[i].field) + " is not valid UTF-8";
      return false;
    }
    if (strings[kSlots[i].id % kStringsPerBlock].size() > kMaxResourceString) {
      error = std::string(kSlots[i].field) + " is longer than a string resource can hold";
      return false;
    }
  }
  block.data = BuildStringBlock(strings);
  return true;
}

pe::Resource PackagedTableResource(const std::vector<pe::Resource>& old, const LauncherContents& contents) {
  pe::Resource table;
  table.type = pe::ResourceKey::Id(pe::kTypeRcData);
  table.name = pe::ResourceKey::Id(kPackagedFileTableId);
  if (const pe::Resource* existing = FindPreferred(old, pe::kTypeRcData, kPackagedFileTableId)) {
    table.language = existing->language;
    table.codePage = existing->codePage;
  }
  table.data = contents.packagedTable.empty() ? std::vector<std::uint8_t>{0} : contents.packagedTable;
  return table;
}

// The icon's images, then its group under the name and language of the old
// group.
void AddIconResources(const std::vector<pe::Resource>& old, const IconImages& icon,
                      std::vector<pe::Resource>& resources) {
  pe::Resource group;
  group.type = pe::ResourceKey::Id(pe::kTypeGroupIcon);
  group.name = pe::ResourceKey::Id(1);
  for (const pe::Resource& r : old) {
    if (r.type.IsId(pe::kTypeGroupIcon)) {
      group.name = r.name;
      group.language = r.language;
      break;
    }
  }
  group.data = icon.group;
  for (std::size_t i = 0; i < icon.images.size(); ++i) {
    pe::Resource image;
    image.type = pe::ResourceKey::Id(pe::kTypeIcon);
    image.name = pe::ResourceKey::Id(static_cast<std::uint32_t>(i + 1));
    image.language = group.language;
    image.data = icon.images[i];
    resources.push_back(std::move(image));
  }
  resources.push_back(std::move(group));
}

bool WritePe(const std::vector<std::uint8_t>& file, const LauncherContents& contents,
             const std::optional<IconImages>& icon, std::vector<std::uint8_t>& out,
             std::vector<std::string>& notes, std::string& error) {
  pe::Image image;
  std::vector<pe::Resource> old;
  if (!pe::ParseImage(file, image, error) || !pe::ReadResources(image, old, error)) return false;

  const std::set<std::uint32_t> ownedBlocks = SlotBlockIds();
  std::vector<pe::Resource> resources = KeptResources(old, ownedBlocks, icon.has_value());
  for (const std::uint32_t blockId : ownedBlocks) {
    pe::Resource block;
    if (!BuildSlotBlock(old, blockId, contents, block, error)) return false;
    resources.push_back(std::move(block));
  }
  resources.push_back(PackagedTableResource(old, contents));
  if (icon.has_value()) AddIconResources(old, *icon, resources);
  if (!ApplyProperties(resources, contents.properties, error)) return false;
  return pe::ReplaceResources(image, resources, out, notes, error);
}

bool WriteElf(const std::vector<std::uint8_t>& file, const LauncherContents& contents,
              std::vector<std::uint8_t>& out, std::string& error) {
  elf::Launcher launcher;
  if (!elf::ReadLauncher(file, launcher, error)) return false;
  for (std::size_t i = 0; i < kSlotCount; ++i) launcher.strings[kSlots[i].id] = contents.slotTexts[i];
  launcher.blocks[kPackagedFileTableId] =
      contents.packagedTable.empty() ? std::vector<std::uint8_t>{0} : contents.packagedTable;
  out = elf::WriteLauncher(file, launcher);
  return true;
}

}  // namespace

LauncherContents MakeShippedContents(LauncherFormat format) {
  LauncherContents contents;
  contents.format = format;
  for (std::size_t i = 0; i < kSlotCount; ++i) contents.slotTexts.emplace_back(kSlots[i].shippedDefault);
  contents.packagedTable = {0};
  return contents;
}

bool ReadLauncherFile(const std::vector<std::uint8_t>& file, bool unconfigured, LauncherContents& contents,
                      std::string& error) {
  contents = LauncherContents();
  if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return ReadPe(file, unconfigured, contents, error);
  if (elf::IsElf(file)) return ReadElf(file, unconfigured, contents, error);
  error = "not a Corvid launcher: neither a Windows (PE) nor a Linux (ELF) executable";
  return false;
}

bool WriteLauncherFile(const std::vector<std::uint8_t>& file, const LauncherContents& contents,
                       const std::optional<IconImages>& icon, std::vector<std::uint8_t>& out,
                       std::vector<std::string>& notes, std::string& error) {
  if (contents.slotTexts.size() != kSlotCount) {
    error = "internal: the slot texts are incomplete";
    return false;
  }
  if (contents.format == LauncherFormat::Pe) return WritePe(file, contents, icon, out, notes, error);
  if (icon.has_value()) {
    error = "--icon applies to the Windows launchers only";
    return false;
  }
  for (const auto& property : contents.properties) {
    notes.push_back(property.first + " applies to the Windows launchers only; the Linux launcher has no version "
                    "information or manifest, so it is left out");
  }
  return WriteElf(file, contents, out, error);
}

bool CheckEncodable(LauncherFormat format, std::string_view utf8, std::string& error) {
  if (format == LauncherFormat::Elf) {
    if (ExceedsUint32(utf8.size())) {
      error = "is too long for the configuration bundle";
      return false;
    }
    return true;
  }
  std::u16string utf16;
  std::size_t bad = 0;
  if (!Utf8ToUtf16(utf8, utf16, bad)) {
    error = DescribeUtf8Fault(utf8);
    return false;
  }
  if (utf16.size() > kMaxResourceString) {
    error = "is longer than the 65535 characters a string resource can hold";
    return false;
  }
  return true;
}

bool ToPackagedName(std::string_view utf8, std::string& name, std::string& error) {
  error = DescribeUtf8Fault(utf8);
  if (!error.empty()) return false;
  name = std::string(utf8);
  return true;
}

PackagedTable ParseContentsTable(const LauncherContents& contents) {
  return ParsePackagedTable(contents.packagedTable.data(), contents.packagedTable.size(),
                            contents.format == LauncherFormat::Pe ? FirstFormNames::CodePage1252
                                                                  : FirstFormNames::Bytes);
}

std::vector<std::uint8_t> BuildStringBlock(const std::vector<std::u16string>& strings) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < kStringsPerBlock; ++i) {
    const std::u16string empty;
    const std::u16string& s = i < strings.size() ? strings[i] : empty;
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.push_back(static_cast<std::uint8_t>(s.size() >> 8));
    for (const char16_t c : s) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  return out;
}

bool ParseStringBlock(const std::vector<std::uint8_t>& data, std::vector<std::u16string>& strings) {
  strings.assign(kStringsPerBlock, std::u16string());
  std::size_t at = 0;
  for (std::size_t i = 0; i < kStringsPerBlock && at < data.size(); ++i) {
    if (data.size() - at < 2) return false;
    const std::size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if ((data.size() - at) / 2 < length) return false;
    for (std::size_t k = 0; k < length; ++k) {
      strings[i] += static_cast<char16_t>(data[at + 2 * k] | data[at + 2 * k + 1] << 8);
    }
    at += 2 * length;
  }
  return true;
}

}  // namespace corvid::pack
