// A Corvid launcher file of either kind: the Windows launchers (PE, string
// resources and RT_RCDATA 16000) and the Linux launcher (ELF with bundle).
// Reading gives the stored slot texts and the packaged-file table; writing
// puts them (and an icon) back, keeping everything else of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "formats/packaged_table.h"
#include "pack/icon_file.h"

namespace corvid::pack {

enum class LauncherFormat { Pe, Elf };

struct LauncherContents {
  LauncherFormat format = LauncherFormat::Elf;
  // Stored text of every slot, indexed like kSlots: UTF-8 (the PE strings
  // converted from UTF-16; the Linux bundle's bytes as they are).
  std::vector<std::string> slotTexts;
  std::vector<std::uint8_t> packagedTable;
};

// The shipped configuration: every slot's default and the empty table.
LauncherContents MakeShippedContents(LauncherFormat format);

// Reads a launcher. With unconfigured, a file that carries no configuration
// yet (an ELF file without bundle) is accepted and reads as empty.
bool ReadLauncherFile(const std::vector<std::uint8_t>& file, bool unconfigured, LauncherContents& contents,
                      std::string& error);

// file with contents (and icon, for PE only) in place of its configuration.
bool WriteLauncherFile(const std::vector<std::uint8_t>& file, const LauncherContents& contents,
                       const std::optional<IconImages>& icon, std::vector<std::uint8_t>& out,
                       std::vector<std::string>& notes, std::string& error);

// False (error says why) for a value the launcher of format can't hold
// unchanged: for PE the text must be UTF-8 and fit a string resource (65535
// UTF-16 units).
bool CheckEncodable(LauncherFormat format, std::string_view utf8, std::string& error);

// The name a packaged file gets in the table: its UTF-8 as it is, for
// either format; false (error says what is wrong where) when it is not UTF-8.
bool ToPackagedName(std::string_view utf8, std::string& name, std::string& error);

// The packaged-file table of contents, its names in UTF-8 (those of a
// first-form table of a Windows launcher converted from code page 1252).
PackagedTable ParseContentsTable(const LauncherContents& contents);

// The RT_STRING block of 16 strings (length-prefixed UTF-16).
std::vector<std::uint8_t> BuildStringBlock(const std::vector<std::u16string>& strings);
// False when a string runs past the end of data; missing strings are empty.
bool ParseStringBlock(const std::vector<std::uint8_t>& data, std::vector<std::u16string>& strings);

}  // namespace corvid::pack
