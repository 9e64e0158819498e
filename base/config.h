// base/: the configuration record and its loading, reporting, text services
// and the launcher's fixed texts, which every layer above uses. May use
// formats/ and os/.
// The launcher's configuration record is filled once from the slots and the
// INI overrides, then read by every other folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/slots.h"

namespace corvid {

#define CORVID_CONFIG_FIELD_Text(field) std::string field;
#define CORVID_CONFIG_FIELD_Message(field) std::string field;
#define CORVID_CONFIG_FIELD_Flag(field) bool field = false;
#define CORVID_CONFIG_FIELD_Integer(field) std::int32_t field = 0;
#define CORVID_CONFIG_FIELD_Hex(field) \
  std::string field;                   \
  std::uint32_t field##Value = 0;
// The scrambled slot keeps its stored text; the field itself is the
// descrambled class name in slash form.
#define CORVID_CONFIG_FIELD_Scrambled(field) \
  std::string field##Text;                   \
  std::string field;

struct LauncherConfig {
#define CORVID_SLOT(id, field, kind, text) CORVID_CONFIG_FIELD_##kind(field)
#include "resources/slots.def"
#undef CORVID_SLOT

  bool ShowConsole = false;
  // Where the launcher was started from, and its first argument, as the
  // start sequence handed them to LoadConfiguration.
  std::string StartDirectory;
  std::optional<std::string> FirstArgument;
};

// The one process-wide configuration: written by LoadConfiguration only,
// then every layer reads it.
extern LauncherConfig gConfig;

// What the extraction at start-up found. The start sequence keeps it and
// hands it to the steps that need it; it is never part of the
// configuration.
struct ExtractionResult {
  // The entries of the packaged-file table, written or not.
  std::int32_t TableCount = 0;
  // The class path entries of the extracted files, after ClassPath's: each
  // one path, never expanded.
  std::vector<std::string> ClassPath;
  // The packaged files as written, by path (relative to the executable's
  // folder unless absolute), so settings can name them.
  std::vector<std::string> Files;
};

// The Windows priority classes, indexed by PriorityClass.
constexpr std::uint32_t kPriorityTable[6] = {0x00000100, 0x00000080, 0x00008000,
                                             0x00000020, 0x00004000, 0x00000040};

// Name of the INI section that holds the overrides.
constexpr const char* kIniSection = "Application Configuration";

// The text of a slot of the own executable; "" when missing or empty.
std::string LoadSlotText(std::uint32_t slot);

// Stores text into the field of slot by the slot's kind (the conversion of
// flags, numbers and the scrambled class name included).
void StoreSlotText(LauncherConfig& config, const SlotDef& slot, std::string text);

// False after a report when the executable's configuration can't be read
// (or it carries none): then no slot can be trusted, not even a message, so
// the report is a fixed text naming the executable (programPath when its
// full path can't be had) and the caller touches nothing else.
bool CheckConfigurationReadable(const char* programPath);

// Reads every slot into gConfig, applies the priority and the INI overrides,
// and keeps where the launcher was started and its first argument. True
// when the packaged files are to be extracted next: not when the INI file
// named was missing, nor for the two service switches.
bool LoadConfiguration(const std::optional<std::string>& firstArgument = std::nullopt,
                       const std::string& startDirectory = std::string());

}  // namespace corvid
