// The programs corvid-pack starts for what it does not do itself (signing,
// the JDK's jdeps and jlink, dpkg-deb, wixl): one way to start one, wait for
// it and keep what it printed.
#pragma once

#include <string>
#include <vector>

namespace corvid::pack {

// Runs command (command[0] found on PATH unless it holds a separator) with
// standard input from the null device and standard output and error both in
// outputPath. It starts without a terminal or console, so a tool that would
// prompt fails instead. status is its exit code. False only when it could
// not be started or waited for; error then names the program, and missing
// is the hint added when it is not found.
bool RunExternalTool(const std::vector<std::string>& command, const std::string& outputPath, const std::string& missing,
                     int& status, std::string& error);

// The same with the output read back into output; the output file is made
// in scratchFolder and removed again.
bool RunExternalToolCapturing(const std::vector<std::string>& command, const std::string& scratchFolder,
                              const std::string& missing, int& status, std::string& output, std::string& error);

// "PROGRAM failed (exit code N): OUTPUT", the output's last lines trimmed.
std::string ToolFailure(const std::vector<std::string>& command, int status, const std::string& output);

}  // namespace corvid::pack
