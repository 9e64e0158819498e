// Path texts: separators, a path's folder and last name, joining, the
// launcher's own folder. "\" and "/" both separate names in every build
// (configuration texts may use "\" on POSIX); joining writes the platform's
// own separator. String work over the seam's PathSeparator and
// GetModulePath, so it is written once here for every backend.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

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

// path without "." names, doubled or trailing separators, each ".." taking
// the name before it away (at the root it stays the root), written with the
// platform's separator, as GetFullPathName gives a full path. The root ("/";
// "C:\", "C:" or "\\server\share" on Windows) is kept; a relative path
// stays relative, with the ".." that lead above it. "\\?\" and "\\.\"
// paths are taken as they are, as Windows takes them. "" stays "".
inline std::string NormalisePath(const std::string& path) {
  const char separator = PathSeparator();
  const bool windows = separator == '\\';
  const auto nameEnd = [&path](std::size_t at) {
    while (at < path.size() && !IsPathSeparator(path[at])) ++at;
    return at;
  };
  if (path.empty()) return path;
  if (windows && path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && IsPathSeparator(path[3])) {
    return path;
  }
  std::string root;
  std::size_t at = 0;
  if (windows && path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // The server and the share are part of the root: ".." never leaves them.
    root.assign(2, separator);
    at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      if (part == 1) root += separator;
      const std::size_t end = nameEnd(at);
      root += path.substr(at, end - at);
      at = end < path.size() ? end + 1 : end;
    }
  } else if (windows && path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    root = path.substr(0, 2);
    at = 2;
    if (at < path.size() && IsPathSeparator(path[at])) {
      root += separator;
      ++at;
    }
  } else if (IsPathSeparator(path[0])) {
    root.assign(1, separator);
    at = 1;
  }
  std::vector<std::string> names;
  while (at < path.size()) {
    const std::size_t end = nameEnd(at);
    const std::string name = path.substr(at, end - at);
    at = end < path.size() ? end + 1 : end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
        continue;
      }
      if (!root.empty()) continue;
    }
    names.push_back(name);
  }
  std::string normal = root;
  for (const std::string& name : names) {
    const bool driveRelative = normal.size() == 2 && normal[1] == ':';
    if (!normal.empty() && !IsPathSeparator(normal.back()) && !driveRelative) normal += separator;
    normal += name;
  }
  return normal.empty() ? std::string(".") : normal;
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
