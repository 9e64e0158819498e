// The class path option: the configured entries with their environment
// references expanded, the archives found below directory entries, appended
// to the expanded JvmOptions; and the other paths the VM resolves while it
// is created.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "os/directory.h"

namespace corvid {

// Expands JvmOptions and appends the class path option to it. Only the
// configured texts are expanded: the paths the launcher adds (the extracted
// files, entries made absolute) are taken as they are. A configured entry is
// expanded first, split at the list separators, and its pieces that expand
// to nothing are dropped; with absoluteEntries every piece is then resolved
// against the current directory. False when a directory couldn't be listed
// (already reported); JvmOptions is then unchanged. extracted are the
// paths of the extracted files, after the configured entries.
bool BuildClassPathOption(bool absoluteEntries, const std::vector<std::string>& extracted = {});

// 0 for a path holding a variable reference (not examined), -1 when it does
// not exist, 1 for a directory, 0 for anything else.
int GetPathKind(const std::string& path);

// Whether path is absolute as the platform reads it ("/x"; "C:\x" or
// "\\server\x" on Windows).
bool IsAbsolutePath(const std::string& path);

// path resolved against the current directory when it is relative (as it
// is when that fails).
std::string AbsolutePath(const std::string& path);

// option with the path it hands the VM at creation (-javaagent:,
// -agentpath:, -Xbootclasspath/a:, -splash:, the class data and AOT cache
// files, the module paths) resolved against the current directory when it is relative; any
// other option as it is.
std::string WithAbsoluteCreationPath(const std::string& option);

using PathMap = std::function<std::string(const std::string&)>;

// For the options of WithAbsoluteCreationPath and the properties the VM
// reads as paths at creation (java.class.path, java.library.path,
// user.dir): mapped is option with each of its paths (each piece of a list)
// replaced by map's result. False for an option that carries no path.
bool MapVmOptionPaths(const std::string& option, const PathMap& map, std::string& mapped);

// Appends every ".jar" and ".zip" below directory, each followed by the
// class path separator. A directory this walk has entered already (by file
// identity) is skipped, so links that lead back up end. False when a
// listing failed (reported).
bool CollectArchives(TextBuffer& buffer, std::string directory, std::set<os::FileIdentity>& entered);

// Replaces %NAME% references, NAME made of ASCII letters, digits, "_" and
// parentheses: JAVA_HOME by the registry's runtime home, other names by
// their environment values without surrounding quotes (nothing when unset).
// "%%" gives one "%"; any other "%" stays as it is, so "%p" patterns and an
// unclosed reference keep theirs. Null text gives no text.
std::string ExpandVariables(const char* text);

// Whether text holds a reference that ExpandVariables would replace.
bool HoldsVariableReference(const char* text);

// Appends text without one leading and one trailing double quote.
void AppendUnquoted(TextBuffer& buffer, const char* text);

}  // namespace corvid
