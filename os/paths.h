// Path texts: separators, a path's folder and last name, joining, the
// launcher's own folder. "\" and "/" both separate names in every build
// (configuration texts may use "\" on POSIX); joining writes the platform's
// own separator. String work over the seam's PathSeparator and
// GetModulePath, so it is written once here for every backend.
#pragma once

#include <cstddef>
#include <string>

#include "os/process.h"

namespace os {

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Drops trailing separators; a root ("/", "C:\") keeps its own.
inline void TrimTrailingSeparators(std::string& path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
}

// relative below folder, with one separator between them.
inline std::string JoinPath(std::string folder, const std::string& relative) {
  TrimTrailingSeparators(folder);
  if (!folder.empty() && IsPathSeparator(folder.back())) return folder + relative;
  return folder + PathSeparator() + relative;
}

// The folder that holds path, trailing separators ignored; "" when there is
// none.
inline std::string ParentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && IsPathSeparator(path[end - 1])) --end;
  const std::size_t cut = path.find_last_of("\\/", end - 1);
  if (cut == std::string::npos) return "";
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

// What follows the last separator; path itself when it has none.
inline std::string FileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder of the launcher's own executable: its path up to the last
// separator. False with the last error set when the path can't be had, and
// false when it holds no separator, which no system gives.
inline bool ReadExecutableFolder(std::string& folder) {
  std::string module;
  if (!GetModulePath(module)) return false;
  const std::size_t cut = module.find_last_of("\\/");
  if (cut == std::string::npos) return false;
  folder = module.substr(0, cut);
  return true;
}

}  // namespace os
