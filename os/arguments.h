// The command-line arguments of the process, as the launcher's UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace os {

// The arguments, program first. Windows splits its own UTF-16 command line
// (CommandLineToArgvW, looked up in SHELL32.DLL at run time, so that the
// executable imports nothing from it) instead of the C run time's argv,
// which holds only what the ANSI code page can spell; argc and argv are the
// fallback when that fails. POSIX takes argc and argv as they are.
std::vector<std::string> ReadCommandArguments(int argc, char** argv);

}  // namespace os
