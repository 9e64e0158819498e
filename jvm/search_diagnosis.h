// The diagnosis of the runtime search: with the environment variable
// CORVID_DEBUG set, every candidate examined and the verdict on it go to
// standard error (where reports go to message boxes, to the file the variable
// names). Without it nothing here prints.
#pragma once

#include <string>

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

}  // namespace corvid
