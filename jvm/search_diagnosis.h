// The diagnosis of the runtime search: with the environment variable
// CORVID_DEBUG set, every candidate examined and the verdict on it go to
// standard error (where reports go to message boxes, to the file the variable
// names). Without it nothing here prints.
#pragma once

#include <string>
#include <vector>

namespace corvid {

// Whether CORVID_DEBUG is set.
bool SearchDiagnosisEnabled();

// One line "corvid: TEXT" on standard error when the diagnosis is on.
void DiagnoseSearch(const std::string& text);

// What search method digit does, for the diagnosis; null for a character
// that names no method.
const char* SearchMethodName(char digit);

// The line that follows MsgNoJre: the order that was tried.
void DiagnoseOrderTried(const std::string& order);

// The last line of the report that no Java was found, naming CORVID_DEBUG;
// empty when the diagnosis is on already (the search was shown).
std::string NoRuntimeHint();

// The options as they go to the VM, in order (UTF-8), and the class path
// they carry, one entry a line; the hook options last.
void DiagnoseVmOptions(const std::vector<std::string>& options, const std::vector<std::string>& hookOptions);

}  // namespace corvid
