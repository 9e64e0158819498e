#include "jvm/search_diagnosis.h"

#include "base/report.h"
#include "os/process.h"

namespace corvid {

const char* SearchMethodName(char digit) {
  switch (digit) {
    case '0': return "JvmPath";
    case '1': return "registered runtimes";
    case '2': return "registered development kits (client)";
    case '3': return "registered development kits (server)";
    case '4': return "registered development kits (classic)";
    case '5': return "JAVA_HOME (jre\\bin\\client)";
    case '6': return "Java 9+ registrations";
    case '7': return "vendor registrations and installed runtimes";
    case '8': return "JAVA_HOME";
    case '9': return "java on PATH";
    default: return nullptr;
  }
}

bool SearchDiagnosisEnabled() { return os::ReadEnvironmentVariable("CORVID_DEBUG").has_value(); }

void DiagnoseSearch(const std::string& text) {
  if (SearchDiagnosisEnabled()) DeliverDiagnostic("corvid: " + text + "\n");
}

void DiagnoseOrderTried(const std::string& order) {
  if (!SearchDiagnosisEnabled()) return;
  std::string line = "search order tried: \"" + order + "\"";
  std::string names;
  for (const char digit : order) {
    const char* name = SearchMethodName(digit);
    if (name == nullptr) continue;
    names += names.empty() ? " (" : ", ";
    names += std::string(1, digit) + " " + name;
  }
  DiagnoseSearch(line + (names.empty() ? " (no method digits)" : names + ")"));
}

}  // namespace corvid
