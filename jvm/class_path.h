// The class path as a list of entries: the configured entries with their
// environment references expanded and the archives found below directory
// entries; joined into the one class path option only when the VM's option
// records are made. Also the other paths the VM resolves while it is created.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/directory.h"

namespace corvid {

// The words of JvmOptions: expanded once (%JAVA_HOME% as javaHome), then
// split as SplitArguments splits.
std::vector<std::string> SplitJvmOptions(const std::string& jvmOptions, const std::string& javaHome);

// The entries of the configured class path: classPath is split at ";"
// first, then each entry is expanded, and its pieces (a value may hold a
// list of its own) that expand to nothing are dropped; the extracted paths
// follow, as paths (never expanded nor split). With absoluteEntries each
// entry is resolved against the current directory and normalised. Every
// directory entry is followed by the archives below it (not one that refers
// to a variable). False when a directory couldn't be listed (reported).
bool BuildClassPathEntries(const std::string& classPath, const std::vector<std::string>& extractedPaths,
                           bool absoluteEntries, const std::string& javaHome, std::vector<std::string>& entries);

// entry resolved against the current directory when it is relative, then
// normalised, as a class path entry made absolute is given to the VM.
std::string AbsoluteEntry(const std::string& entry);

// The -Djava.class.path= option of entries. An entry that holds the class
// path separator (a folder the launcher joined, such as "C:\R&D; Tools")
// goes as its short alias when it has one without it; else it is reported
// and the result is false.
bool JoinClassPathOption(const std::vector<std::string>& entries, std::string& option);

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

// Appends every ".jar" and ".zip" below directory to entries. A directory
// this walk has entered already (by file identity) is skipped, so links that
// lead back up end. False when a listing failed (reported).
bool CollectArchives(std::vector<std::string>& entries, std::string directory, std::set<os::FileIdentity>& entered);

// Replaces %NAME% references, NAME made of ASCII letters, digits, "_" and
// parentheses: JAVA_HOME by javaHome (the found runtime's), other names by
// their environment values without surrounding quotes (nothing when unset).
// "%%" gives one "%"; any other "%" stays as it is, so "%p" patterns and an
// unclosed reference keep theirs. Null text gives no text.
std::string ExpandVariables(const char* text, const std::string& javaHome);

// Whether text holds a reference that ExpandVariables would replace.
bool HoldsVariableReference(const char* text);

// Appends text without one leading and one trailing double quote.
void AppendUnquoted(std::string& out, const char* text);

}  // namespace corvid
