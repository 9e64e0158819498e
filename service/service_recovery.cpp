#include "service/service_recovery.h"

#include <cctype>

namespace corvid {

namespace {

// Kept inside what every manager's delay field and systemd's time values
// hold: 24.8 days.
constexpr std::uint64_t kMaxDelayMs = 0x7FFFFFFF;
constexpr std::size_t kMaxUserNameBytes = 32;

std::string Trimmed(const std::string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One action: empty text when it is fine.
std::string ParseAction(const std::string& item, os::RecoveryAction& action) {
  const std::size_t slash = item.find('/');
  if (slash == std::string::npos) {
    return "ServiceFailureActions: " + Quoted(item) + " has no delay; write VERB/MILLISECONDS, e.g. restart/5000";
  }
  const std::string verb = Lower(Trimmed(item.substr(0, slash)));
  const std::string digits = Trimmed(item.substr(slash + 1));
  if (verb == "run") {
    return "ServiceFailureActions: " + Quoted(item) +
           ": run is not offered; a command the service manager runs as its own account on a failure "
           "would be a second program to configure and secure. Use restart/MS, reboot/MS or none/0";
  }
  if (verb == "restart") {
    action.type = os::kRecoveryRestart;
  } else if (verb == "reboot") {
    action.type = os::kRecoveryReboot;
  } else if (verb == "none") {
    action.type = os::kRecoveryNone;
  } else {
    return "ServiceFailureActions: " + Quoted(item) + " has an unknown action " + Quoted(verb) +
           "; use restart/MS, reboot/MS or none/0";
  }
  std::uint64_t value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMaxDelayMs) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    return "ServiceFailureActions: " + Quoted(item) + " needs a delay of 0 to " + std::to_string(kMaxDelayMs) +
           " milliseconds after '/'";
  }
  if (action.type == os::kRecoveryNone && value != 0) {
    return "ServiceFailureActions: " + Quoted(item) + ": none waits for nothing; write none/0";
  }
  action.delayMs = static_cast<std::uint32_t>(value);
  return std::string();
}

bool UserNameCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool SameAccountName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

}  // namespace

std::string ParseFailureActions(const std::string& text, std::vector<os::RecoveryAction>& actions) {
  actions.clear();
  if (Trimmed(text).empty()) return std::string();
  std::vector<os::RecoveryAction> parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    const std::string item = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (item.empty()) {
      return "ServiceFailureActions: " + Quoted(text) + " has an empty action between ';'";
    }
    if (parsed.size() == kMaxFailureActions) {
      return "ServiceFailureActions: " + Quoted(text) + " has more than " + std::to_string(kMaxFailureActions) +
             " actions; the last one is repeated for every later failure";
    }
    os::RecoveryAction action;
    const std::string problem = ParseAction(item, action);
    if (!problem.empty()) return problem;
    parsed.push_back(action);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  actions = parsed;
  return std::string();
}

std::string CheckFailureResetSeconds(std::int32_t seconds) {
  if (seconds >= 0) return std::string();
  return "ServiceFailureResetSeconds: " + std::to_string(seconds) + " is negative; give 0 or more seconds";
}

std::string WindowsServiceAccount(const std::string& text, const std::string& serviceName, bool interactive,
                                  std::string& account) {
  account.clear();
  const std::string name = Trimmed(text);
  const std::string lower = Lower(name);
  // The local system account under each of its names: the manager's
  // default, which needs no password and may be interactive.
  if (lower.empty() || lower == "localsystem" || lower == "nt authority\\system" || lower == ".\\localsystem") {
    return std::string();
  }
  if (lower == "localservice" || lower == "nt authority\\localservice") {
    account = "NT AUTHORITY\\LocalService";
  } else if (lower == "networkservice" || lower == "nt authority\\networkservice") {
    account = "NT AUTHORITY\\NetworkService";
  } else if (lower.rfind("nt service\\", 0) == 0) {
    const std::string own = name.substr(11);
    if (!SameAccountName(own, serviceName)) {
      return "ServiceAccount: " + Quoted(name) + " is not this service's virtual account; write NT SERVICE\\" +
             serviceName;
    }
    account = "NT SERVICE\\" + serviceName;
  } else {
    return "ServiceAccount: " + Quoted(name) +
           " would need a password, which an executable must not carry; use LocalService, NetworkService or "
           "NT SERVICE\\" + serviceName;
  }
  if (interactive) {
    account.clear();
    return "ServiceAccount: " + Quoted(name) +
           " can't run an interactive service (ServiceInteractive=1), which only the local system account may";
  }
  return std::string();
}

std::string LinuxServiceUser(const std::string& text, std::string& user) {
  user.clear();
  const std::string name = Trimmed(text);
  if (name.empty()) return std::string();
  const std::string lower = Lower(name);
  if (lower == "localsystem" || lower == "localservice" || lower == "networkservice" ||
      lower.find('\\') != std::string::npos) {
    return "ServiceAccount: " + Quoted(name) +
           " is a Windows account; on Linux name a user of this system (User= of the unit)";
  }
  bool ok = name.size() <= kMaxUserNameBytes;
  for (std::size_t i = 0; ok && i < name.size(); ++i) ok = UserNameCharacter(name[i], i == 0);
  if (!ok) {
    return "ServiceAccount: " + Quoted(name) +
           " is not a user name (letters, digits, '_', '.', '-', beginning with a letter or '_', at most " +
           std::to_string(kMaxUserNameBytes) + " bytes)";
  }
  user = name;
  return std::string();
}

std::string LinuxRecoveryProblem(const std::vector<os::RecoveryAction>& actions) {
  for (const auto& action : actions) {
    if (action.type == os::kRecoveryReboot) {
      return "ServiceFailureActions: reboot is a recovery of the Windows service manager; on Linux use "
             "restart/MS and none/0";
    }
  }
  return std::string();
}

UnitRecovery BuildUnitRecovery(const std::vector<os::RecoveryAction>& actions, std::int32_t resetSeconds) {
  UnitRecovery recovery;
  std::size_t restarts = 0;
  while (restarts < actions.size() && actions[restarts].type == os::kRecoveryRestart) ++restarts;
  if (restarts == 0) return recovery;
  // The Windows manager repeats the last action for good and forgets the
  // failures after the reset period; systemd counts starts (the first one
  // too) within an interval. A list of restarts only, or a reset period of
  // 0, never stops restarting; otherwise the start after the last restart
  // is refused, which leaves the unit failed.
  if (restarts == actions.size() || resetSeconds <= 0) {
    recovery.unitLines = "StartLimitIntervalSec=0\n";
  } else {
    recovery.unitLines = "StartLimitIntervalSec=" + std::to_string(resetSeconds) + "\n";
    recovery.unitLines += "StartLimitBurst=" + std::to_string(restarts + 1) + "\n";
  }
  recovery.serviceLines = "Restart=on-failure\n";
  recovery.serviceLines += "RestartSec=" + std::to_string(actions[0].delayMs) + "ms\n";
  return recovery;
}

}  // namespace corvid
