#include "base/config.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/report.h"
#include "formats/bytes.h"
#include "os/ini.h"
#include "os/os.h"
#include "os/paths.h"

namespace corvid {

LauncherConfig gConfig;

std::string LoadSlotText(std::uint32_t slot) {
  std::vector<char> buffer(1024);
  for (;;) {
    const int size = static_cast<int>(buffer.size());
    const int length = os::LoadStringResource(slot, buffer.data(), size);
    if (length < size - 1) return std::string(buffer.data(), length > 0 ? length : 0);
    buffer.resize(buffer.size() + 1024);
  }
}

namespace {

void StoreText(std::string& field, std::string text) { field = std::move(text); }

void StoreFlag(bool& field, const std::string& text) { field = ParseFlag(text); }

void StoreInteger(std::int32_t& field, const std::string& text) { field = ParseInteger(text); }

void StoreHex(std::string& field, std::uint32_t& value, std::string text) {
  ParseHex(text, value);
  field = std::move(text);
}

void StoreScrambled(std::string& stored, std::string& plain, std::string text) {
  stored = std::move(text);
  plain = DescrambleText(stored.c_str());
  std::replace(plain.begin(), plain.end(), '.', '/');
}

}  // namespace

void StoreSlotText(LauncherConfig& config, const SlotDef& slot, std::string text) {
#define CORVID_STORE_Text(field) StoreText(config.field, std::move(text))
#define CORVID_STORE_Message(field) StoreText(config.field, std::move(text))
#define CORVID_STORE_Flag(field) StoreFlag(config.field, text)
#define CORVID_STORE_Integer(field) StoreInteger(config.field, text)
#define CORVID_STORE_Hex(field) StoreHex(config.field, config.field##Value, std::move(text))
#define CORVID_STORE_Scrambled(field) \
  StoreScrambled(config.field##Text, config.field, std::move(text))
  switch (slot.id) {
#define CORVID_SLOT(id, field, kind, defaultText) \
  case id:                                        \
    CORVID_STORE_##kind(field);                   \
    break;
#include "resources/slots.def"
#undef CORVID_SLOT
    default:
      break;
  }
}

namespace {

// Only a whole decimal number picks a class. An empty or misread text would
// otherwise read as 0, the realtime class, which can starve the machine.
void ApplyPriority(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  const std::size_t last = text.find_last_not_of(" \t");
  std::string_view number = text.substr(first, last - first + 1);
  if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return;
  const std::int32_t index = ParseInteger(text);
  if (index >= 0 && index <= 5) os::SetPriorityClass(kPriorityTable[index]);
}

// The keys an INI file may override, in the order they are read.
constexpr const char* kIniKeys[] = {"JvmOptions", "AppOptions", "StdOutFile", "StdErrFile", "ShowConsole",
                                    "ClassDataCache"};

// Under CORVID_DEBUG: why a file that was read overrides nothing (a wrong
// section is otherwise ignored without a word).
void DiagnoseNoOverride(const std::string& path) {
  if (!DiagnosisEnabled()) return;
  const std::vector<std::string> sections = os::ReadIniSectionNames(path);
  for (const std::string& section : sections) {
    if (!EqualsIgnoringCase(section, kIniSection)) continue;
    Diagnose("INI file " + path + ": read; its [" + kIniSection + "] section sets none of JvmOptions, AppOptions, "
             "StdOutFile, StdErrFile, ShowConsole, ClassDataCache");
    return;
  }
  std::string found;
  for (const std::string& section : sections) found += (found.empty() ? "" : ", ") + ("[" + section + "]");
  Diagnose("INI file " + path + ": it has no [" + kIniSection + "] section (" +
           (found.empty() ? std::string("it has no section") : "its sections: " + found) +
           "), so nothing is overridden");
}

// False when an INI file is named but can't be opened: loading then ends
// without overrides and without extraction.
bool ApplyIniOverrides(LauncherConfig& config) {
  if (config.IniFile.empty()) {
    Diagnose("INI file: none is read (IniFile is empty)");
    return true;
  }
  std::string directory;
  os::ReadCurrentDirectory(directory);
  const std::string path = os::JoinPath(directory, config.IniFile);
  if (!os::FileExists(config.IniFile)) {
    Diagnose("INI file " + path + ": " +
             (os::PathExists(config.IniFile) ? "not a regular file" : "missing") +
             "; nothing is overridden and the packaged files are not extracted");
    return false;
  }

  std::string values[std::size(kIniKeys)];
  for (std::size_t i = 0; i < std::size(kIniKeys); ++i) {
    values[i] = os::ReadIniString(path, kIniSection, kIniKeys[i], 1024);
  }
  const std::string& jvmOptions = values[0];
  const std::string& appOptions = values[1];
  const std::string& stdOutFile = values[2];
  const std::string& stdErrFile = values[3];
  const std::string& showConsole = values[4];
  const std::string& classDataCache = values[5];

  if (!jvmOptions.empty()) config.JvmOptions = jvmOptions;
  if (!appOptions.empty()) config.AppOptions = appOptions;
  if (!stdOutFile.empty()) {
    config.StdOutFile = stdOutFile;
    config.StdOutMode = 1;
  }
  if (!stdErrFile.empty()) {
    config.StdErrFile = stdErrFile;
    config.StdErrMode = 1;
  }
  if (!classDataCache.empty()) config.ClassDataCache = ParseFlag(classDataCache);
  if (!showConsole.empty()) {
    config.ShowConsole = showConsole == "1";
    if (config.ShowConsole) {
      config.StdOutMode = 0;
      config.StdErrMode = 0;
    }
  }

  bool overrides = false;
  for (std::size_t i = 0; i < std::size(kIniKeys); ++i) {
    if (values[i].empty()) continue;
    Diagnose("INI file " + path + ": " + kIniKeys[i] + "=" + values[i] + " (overrides the packed value)");
    overrides = true;
  }
  if (!overrides) DiagnoseNoOverride(path);
  return true;
}

}  // namespace

bool CheckConfigurationReadable(const char* programPath) {
  const os::ResourceStatus status = os::CheckResources();
  if (status.state == os::ResourceState::Readable) return true;
  std::string executable;
  if (!os::GetModulePath(executable)) executable = programPath != nullptr ? programPath : "";
  if (!status.detail.empty()) executable += " (" + status.detail + ")";
  os::SetLastError(status.error);
  ReportInternalError(rc::kConfigurationUnreadable, executable.c_str());
  return false;
}

bool LoadConfiguration(const std::optional<std::string>& firstArgument, const std::string& startDirectory) {
  LauncherConfig& config = gConfig;
  config.FirstArgument = firstArgument;
  config.StartDirectory = startDirectory;
  const SlotDef& mainClass = *FindSlotById(kSlotMainClass);
  StoreSlotText(config, mainClass, LoadSlotText(mainClass.id));

  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const SlotDef& slot = kSlots[i];
    if (slot.kind == SlotKind::Message || slot.kind == SlotKind::Scrambled) continue;
    std::string text = LoadSlotText(slot.id);
    if (slot.id == kSlotPriorityClass) ApplyPriority(text);
    StoreSlotText(config, slot, std::move(text));
  }
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const SlotDef& slot = kSlots[i];
    if (slot.kind == SlotKind::Message) StoreSlotText(config, slot, LoadSlotText(slot.id));
  }

  if (!ApplyIniOverrides(config)) return false;

  return !(config.FirstArgument &&
           (*config.FirstArgument == config.InstallSwitch || *config.FirstArgument == config.UninstallSwitch));
}

}  // namespace corvid
