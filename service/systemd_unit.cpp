#include "service/systemd_unit.h"

#include <cstdint>
#include <vector>

#include "app/watchdog.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/bytes.h"
#include "os/error.h"
#include "os/process.h"
#include "os/service_manager.h"
#include "service/service_recovery.h"
#include "service/service_runtime.h"

namespace corvid {

namespace {

constexpr const char* kUnitSuffix = ".service";
// systemd's limit for a unit name is 255 bytes; the stem leaves room for the
// suffix, and a cut stem for a '-' and 16 hex digits of the hash.
constexpr std::size_t kMaxStemBytes = 255 - 8;
constexpr std::size_t kReadableStemBytes = kMaxStemBytes - 17;
constexpr const char* kHex = "0123456789abcdef";
constexpr std::uint32_t kStopTimeoutSeconds = 40;  // the 30 s stop time-out and room for the final report

const char* const kUnitTypes[] = {".service", ".socket", ".target", ".device", ".mount", ".automount",
                                  ".swap",    ".path",   ".timer",  ".slice",  ".scope"};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void AppendHexEscape(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else if (c >= 0x80) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A free text on one line: no line breaks or other control bytes, '%' kept
// from specifier expansion, and no trailing '\' that would join the next line.
std::string UnitText(const std::string& text) {
  std::string out;
  const bool utf8 = ValidUtf8(text);
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || (!utf8 && c >= 0x80)) {
      out += c >= 0x80 ? '?' : ' ';
    } else if (c == '%') {
      out += "%%";
    } else {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && (out.back() == '\\' || out.back() == ' ')) out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

// WorkingDirectory= takes its value raw, without quotes or escapes: a folder
// it can't hold is left out, since the launcher makes its own folder current
// in any case.
bool RepresentableFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.back() == ' ' || !ValidUtf8(folder)) return false;
  for (unsigned char c : folder) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool ValidUnitName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ':' || c == '_' || c == '.' || c == '-' || c == '\\' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// A dependency already named as a unit is kept; any other name is a
// service of that name.
std::string DependencyUnit(const std::string& name) {
  for (const char* type : kUnitTypes) {
    if (EndsWith(name, type) && name.size() > std::char_traits<char>::length(type) && ValidUnitName(name)) {
      return name;
    }
  }
  return SystemdUnitName(name);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastErrorText() { return os::ErrorText(os::LastError(), 512); }

struct UnitPlace {
  std::string folder;
  bool perUser = false;
  // A folder of the caller's choice: systemd may not look there, so it
  // isn't asked to.
  bool chosen = false;
};

UnitPlace FindUnitPlace() {
  UnitPlace place;
  place.folder = os::DefaultUnitFolder(place.perUser);
  const auto chosen = os::ReadEnvironmentVariable(kUnitFolderVariable);
  if (chosen && !chosen->empty()) {
    place.folder = *chosen;
    place.chosen = true;
  }
  while (place.folder.size() > 1 && place.folder.back() == '/') place.folder.pop_back();
  return place;
}

std::string ControlLine(const UnitPlace& place, const std::string& arguments) {
  return std::string("systemctl ") + (place.perUser ? "--user " : "") + arguments;
}

// True when every call worked; the first failure is reported.
bool RunControls(const UnitPlace& place, const std::vector<std::vector<std::string>>& calls) {
  for (const auto& call : calls) {
    std::string line;
    for (const std::string& argument : call) line += (line.empty() ? "" : " ") + argument;
    const int status = os::RunServiceControl(place.perUser, call);
    if (status != 0) {
      std::string shown = ControlLine(place, line) + " (status " + std::to_string(status) + ")";
      if (status < 0) shown += ": " + LastErrorText();
      ReportError(kServiceControlFailed, shown.c_str());
      return false;
    }
  }
  return true;
}

void ReportFileFailure(const std::string& path) {
  const std::string shown = path + ": " + LastErrorText();
  ReportError(kUnitFileFailed, shown.c_str());
}

// Recovery and account, checked before the unit is written.
bool CheckUnitSettings(const UnitPlace& place, UnitSettings& settings) {
  std::string problem = ParseFailureActions(gConfig.ServiceFailureActions, settings.failureActions);
  if (problem.empty()) problem = LinuxRecoveryProblem(settings.failureActions);
  if (problem.empty() && !settings.failureActions.empty()) {
    problem = CheckFailureResetSeconds(gConfig.ServiceFailureResetSeconds);
  }
  if (problem.empty()) problem = LinuxServiceUser(gConfig.ServiceAccount, settings.user);
  ServiceReadiness readiness;
  if (problem.empty()) problem = ParseServiceReady(gConfig.ServiceReady, readiness);
  if (!problem.empty()) {
    ReportError("%s", problem.c_str());
    return false;
  }
  settings.failureResetSeconds = gConfig.ServiceFailureResetSeconds;
  if (settings.user.empty()) return true;
  if (place.perUser) {
    ReportError(kUnitUserPerUser, settings.user.c_str());
    return false;
  }
  const int exists = os::SystemUserExists(settings.user);
  if (exists == 1) return true;
  if (exists == 0) {
    ReportError(kUnitUserMissing, settings.user.c_str());
  } else {
    const std::string shown = "'" + settings.user + "': " + LastErrorText();
    ReportError(kUnitUserLookupFailed, shown.c_str());
  }
  return false;
}

}  // namespace

std::string SystemdUnitName(const std::string& serviceName) {
  std::string stem;
  std::size_t lastWhole = 0;
  for (std::size_t i = 0; i < serviceName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(serviceName[i]);
    if (c == '/') {
      stem += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
               c == '_' || ((c == '.' || c == '-') && i > 0)) {
      stem += static_cast<char>(c);
    } else {
      AppendHexEscape(stem, c);
    }
    if (stem.size() <= kReadableStemBytes) lastWhole = stem.size();
  }
  if (stem.size() > kMaxStemBytes) {
    stem.resize(lastWhole);
    std::uint64_t hash = bytes::NameHash(serviceName);
    char digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = kHex[hash & 15];
    stem += '-';
    stem += digits;
  }
  return stem + kUnitSuffix;
}

bool UnitProgramPathAccepted(const std::string& path) {
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\') return false;
  }
  return true;
}

std::string QuoteUnitArgument(const std::string& text, bool program) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '%') {
      out += "%%";
    } else if (c == '$' && !program) {
      out += "$$";
    } else if (c < 0x20 || c >= 0x7F) {
      AppendHexEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string BuildSystemdUnit(const UnitSettings& s) {
  std::string dependencies;
  std::size_t start = 0;
  while (start <= s.dependencies.size()) {
    std::size_t end = s.dependencies.find(';', start);
    if (end == std::string::npos) end = s.dependencies.size();
    const std::string name = UnitText(s.dependencies.substr(start, end - start));
    if (!name.empty()) dependencies += (dependencies.empty() ? "" : " ") + DependencyUnit(name);
    start = end + 1;
  }

  const UnitRecovery recovery = BuildUnitRecovery(s.failureActions, s.failureResetSeconds);
  std::string unit = "[Unit]\n";
  unit += "Description=" + UnitText(s.description) + "\n";
  if (!dependencies.empty()) {
    unit += "After=" + dependencies + "\n";
    unit += "Wants=" + dependencies + "\n";
  }
  unit += recovery.unitLines;
  unit += "\n[Service]\n";
  unit += "Type=notify\n";
  unit += "ExecStart=" + QuoteUnitArgument(s.executable, true) + " " + QuoteUnitArgument(s.serviceSwitch) + "\n";
  const std::string folder = Folder(s.executable);
  if (RepresentableFolder(folder)) {
    std::string raw;
    for (char c : folder) raw += c == '%' ? std::string("%%") : std::string(1, c);
    unit += "WorkingDirectory=" + raw + "\n";
  }
  unit += "TimeoutStopSec=" + std::to_string(kStopTimeoutSeconds) + "\n";
  // SIGTERM goes to the launcher alone, whose stop path ends the Java side;
  // only what is left after the time-out is killed, children included.
  unit += "KillMode=mixed\n";
  if (s.watchdogSeconds > 0) {
    // The launcher's own watchdog ends a hung run after watchdogSeconds,
    // with a thread dump; systemd's is the backstop for a process so stuck
    // that even that can't happen.
    const std::int64_t backstop = static_cast<std::int64_t>(s.watchdogSeconds) + kThreadDumpLimitMs / 1000 + 10;
    unit += "WatchdogSec=" + std::to_string(backstop) + "\n";
  }
  unit += recovery.serviceLines;
  if (!s.user.empty()) unit += "User=" + s.user + "\n";
  if (!s.manualStart) {
    // A user's manager has no multi-user.target; its default.target is the
    // one its sessions reach.
    unit += "\n[Install]\n";
    unit += std::string("WantedBy=") + (s.perUser ? "default.target" : "multi-user.target") + "\n";
  }
  return unit;
}

int InstallSystemdUnit(const std::string& serviceName) {
  const UnitPlace place = FindUnitPlace();
  const std::string unit = SystemdUnitName(serviceName);
  const std::string path = place.folder + "/" + unit;
  const std::string shown = kUnitNameShown + path;
  ReportInfo("%s", shown.c_str());

  const os::Presence exists = os::UnitFilePresence(path);
  if (exists == os::Presence::Unknown) {
    ReportFileFailure(path);
    return -1;
  }
  if (exists == os::Presence::Present) {
    ReportError(gConfig.MsgServiceExists, serviceName.c_str());
    return 0;
  }
  UnitSettings settings;
  if (!CheckUnitSettings(place, settings)) return -1;
  settings.description = gConfig.ServiceDescription.empty() ? serviceName : gConfig.ServiceDescription;
  if (!os::GetModulePath(settings.executable)) {
    ReportLastError();
    return -1;
  }
  if (!UnitProgramPathAccepted(settings.executable)) {
    ReportError(kUnitProgramRefused, settings.executable.c_str());
    return -1;
  }
  settings.serviceSwitch = gConfig.ServiceSwitch;
  settings.dependencies = gConfig.ServiceDependencies;
  settings.manualStart = gConfig.ServiceManualStart;
  settings.perUser = place.perUser;
  settings.watchdogSeconds = gConfig.ServiceWatchdogSeconds;
  if (!os::WriteUnitFile(place.folder, unit, BuildSystemdUnit(settings))) {
    ReportFileFailure(path);
    return -1;
  }

  std::vector<std::vector<std::string>> calls = {{"daemon-reload"}};
  if (!settings.manualStart) calls.push_back({"enable", unit});
  if (!place.chosen && os::ServiceManagerReachable(place.perUser)) {
    if (!RunControls(place, calls)) return -1;
  } else {
    std::string line = kUnitStartByHand + ControlLine(place, "daemon-reload");
    if (!settings.manualStart) line += "; " + ControlLine(place, "enable '" + unit + "'");
    ReportInfo("%s", line.c_str());
  }
  ReportInfo(gConfig.MsgServiceInstalled, serviceName.c_str());
  return 0;
}

int UninstallSystemdUnit(const std::string& serviceName) {
  const UnitPlace place = FindUnitPlace();
  const std::string unit = SystemdUnitName(serviceName);
  const std::string path = place.folder + "/" + unit;
  const os::Presence exists = os::UnitFilePresence(path);
  if (exists != os::Presence::Present) {
    if (exists == os::Presence::Unknown) {
      ReportFileFailure(path);
    } else {
      ReportError(kUnitNotInstalled, path.c_str());
    }
    return -1;
  }
  const bool reachable = !place.chosen && os::ServiceManagerReachable(place.perUser);
  // Disabled while the file is there: systemctl reads its [Install] part.
  if (reachable && !RunControls(place, {{"disable", unit}})) return -1;
  if (!os::RemoveUnitFile(path)) {
    ReportFileFailure(path);
    return -1;
  }
  // Links an enable by hand left behind would point at nothing.
  for (const char* target : {"multi-user.target", "default.target"}) {
    const std::string link = place.folder + "/" + target + ".wants/" + unit;
    if (os::UnitFilePresence(link) == os::Presence::Present) os::RemoveUnitFile(link);
  }
  if (reachable) {
    if (!RunControls(place, {{"daemon-reload"}})) return -1;
  } else {
    const std::string line = kUnitStartByHand + ControlLine(place, "daemon-reload");
    ReportInfo("%s", line.c_str());
  }
  return 0;
}

}  // namespace corvid
