#include "base/config.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/report.h"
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

// False when an INI file is named but can't be opened: loading then ends
// without overrides and without extraction.
bool ApplyIniOverrides(LauncherConfig& config) {
  if (config.IniFile.empty()) return true;
  if (!os::FileExists(config.IniFile)) return false;

  std::string directory;
  os::ReadCurrentDirectory(directory);
  const std::string path = os::JoinPath(directory, config.IniFile);
  const auto read = [&path](const char* key) {
    return os::ReadIniString(path, kIniSection, key, 1024);
  };
  const std::string jvmOptions = read("JvmOptions");
  const std::string appOptions = read("AppOptions");
  const std::string stdOutFile = read("StdOutFile");
  const std::string stdErrFile = read("StdErrFile");
  const std::string showConsole = read("ShowConsole");
  const std::string classDataCache = read("ClassDataCache");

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
