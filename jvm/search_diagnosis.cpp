#include "jvm/search_diagnosis.h"

#include "base/report.h"
#include "os/directory.h"
#include "os/files.h"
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

bool SearchDiagnosisEnabled() { return DiagnosisEnabled(); }

void DiagnoseSearch(const std::string& text) { Diagnose(text); }

std::string NoRuntimeHint() {
  if (SearchDiagnosisEnabled()) return std::string();
  // Where reports are message boxes, the diagnosis goes to the file the
  // variable names.
  return ReportsGoToMessageBoxes() ? "Set CORVID_DEBUG to a file's path to see in it where Java was looked for."
                                   : "Set CORVID_DEBUG=1 to see where Java was looked for.";
}

void DiagnoseVmOptions(const std::vector<std::string>& options, const std::vector<std::string>& hookOptions) {
  if (!SearchDiagnosisEnabled()) return;
  // The VM takes the last class path it is given.
  constexpr std::string_view kClassPath = "-Djava.class.path=";
  const std::string* classPath = nullptr;
  for (const std::string& option : options) {
    if (option.compare(0, kClassPath.size(), kClassPath) == 0) classPath = &option;
  }
  if (classPath == nullptr) {
    DiagnoseSearch("class path: none (ClassPath gives no entry; the VM uses the current folder)");
  } else {
    const std::string entries = classPath->substr(kClassPath.size());
    std::size_t count = 0, start = 0;
    std::vector<std::string> list;
    while (start <= entries.size()) {
      std::size_t end = entries.find(os::ClassPathSeparator(), start);
      if (end == std::string::npos) end = entries.size();
      list.push_back(entries.substr(start, end - start));
      start = end + 1;
    }
    DiagnoseSearch("class path (" + std::to_string(list.size()) + " entries):");
    for (const std::string& entry : list) {
      // A missing entry is the usual reason for a class not found.
      DiagnoseSearch("  " + std::to_string(++count) + ": " + entry + (os::PathExists(entry) ? "" : " (not found)"));
    }
  }
  DiagnoseSearch("VM options, in order (" + std::to_string(options.size() + hookOptions.size()) + "):");
  std::size_t number = 0;
  for (const std::string& option : options) DiagnoseSearch("  " + std::to_string(++number) + ": " + option);
  for (const std::string& hook : hookOptions) {
    DiagnoseSearch("  " + std::to_string(++number) + ": " + hook + " (the launcher's hook)");
  }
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
