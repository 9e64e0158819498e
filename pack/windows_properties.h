// The properties Windows shows for an executable, which live in resources of
// their own rather than in slots: the version information (RT_VERSION 1:
// Explorer's Details tab, Task Manager's name) and the manifest (RT_MANIFEST
// 1: execution level, DPI and long-path awareness). They are set with the
// same Field=Value keys as the slots, but they are no strings the launcher
// reads, and their resources keep formats of their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/pe_resources.h"

namespace corvid::pack {

enum class PropertyKind {
  VersionText,    // a string of the version information
  VersionNumber,  // a string and the matching numbers of VS_FIXEDFILEINFO
  ExecutionLevel, // requestedExecutionLevel's level
  ManifestFlag,   // a windowsSettings element, "true" for 1
};

struct PropertyDef {
  const char* key;
  PropertyKind kind;
};

// Every property key, in the order --print lists them.
extern const PropertyDef kProperties[];
extern const std::size_t kPropertyCount;

const PropertyDef* FindProperty(std::string_view key);

// Checks a value of the property (UTF-8, no NUL or line break checked by
// the caller): version numbers are one to four dotted decimals of at most
// 65535; the execution level is one of asInvoker, highestAvailable,
// requireAdministrator; a flag is 0 or 1. error names key and value.
bool ValidateProperty(const PropertyDef& def, std::string_view value, std::string& error);

// The properties of the resources, as key=value pairs in kProperties order;
// keys whose resource or entry is missing (or damaged) are left out.
void ReadProperties(const std::vector<pe::Resource>& resources, std::vector<std::pair<std::string, std::string>>& shown);

// Rewrites the version and manifest resources with values (key -> value);
// a resource no value touches stays byte for byte.
bool ApplyProperties(std::vector<pe::Resource>& resources, const std::map<std::string, std::string>& values,
                     std::string& error);

// The parts of a version resource (exposed for the tests and the fuzzer).
struct VersionInfo {
  std::vector<std::uint8_t> fixed;  // VS_FIXEDFILEINFO, 52 bytes
  std::u16string tableKey;          // the first string table's language and code page, "040904E4"
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  std::vector<std::vector<std::uint8_t>> otherNodes;  // VarFileInfo and anything else, kept as bytes
  std::vector<std::vector<std::uint8_t>> otherTables;  // further string tables, kept as bytes
};

bool ParseVersionInfo(const std::vector<std::uint8_t>& data, VersionInfo& info, std::string& error);
std::vector<std::uint8_t> BuildVersionInfo(const VersionInfo& info);

// The manifest with the given values of ExecutionLevel, DpiAware,
// LongPathAware (only those in values) put in.
bool EditManifest(std::string& xml, const std::map<std::string, std::string>& values, std::string& error);

}  // namespace corvid::pack
