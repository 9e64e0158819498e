// Fake state of the seams the Java side of the launcher uses: libraries,
// registry, special folders and the platform id. Reset with
// fake::Reset() like the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/error.h"

namespace fake {

struct Library {
  std::map<std::string, void*> symbols;
};

struct RegistryKeyData {
  // value name -> (type, data)
  std::map<std::string, std::pair<std::uint32_t, std::string>> values;
};

struct JavaOsState {
  // libraries by path as given to LoadDynamicLibrary
  std::map<std::string, Library> libraries;
  std::vector<std::string> loadedPaths;
  std::vector<void*> freedLibraries;

  // registry: key path (compared without regard to case) in creation order
  std::vector<std::pair<std::string, RegistryKeyData>> registryKeys;
  std::vector<std::string> registryOpens;
  int openRegistryKeys = 0;

  // the folders listed, in order (the folders themselves are on the disk,
  // fake_files.h)
  std::vector<std::string> listedDirectories;
  char classPathSeparator = ';';

  // special folders by CSIDL; shellAvailable false models a system
  // without the lookup
  bool shellAvailable = true;
  std::map<int, std::string> specialFolders;

  // calls of ReadFileRange
  int rangeReads = 0;
  // what InstalledRuntimeFolders gives
  std::vector<std::string> runtimeFolders;

  std::uint32_t platformId = 2;
  // what os::PathLimitBytes answers (MAX_PATH, as on Windows)
  std::size_t pathLimitBytes = 260;
  bool storedNamesAreCodePage1252 = true;  // as on Windows
  bool platformQueryFails = false;
};

JavaOsState& JavaOs();

// Adds a registry key under HKLM with its values (REG_SZ unless typed).
RegistryKeyData& AddRegistryKey(const std::string& path);

}  // namespace fake
