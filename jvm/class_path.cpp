#include "jvm/class_path.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "jvm/runtime_search.h"
#include "os/paths.h"
#include "os/process.h"

namespace corvid {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '(' ||
         c == ')';
}

bool IsArchiveName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".jar" || tail == ".zip";
}

// The length of the name of the reference that opens at p[0] == '%'; 0
// when this "%" opens none.
std::size_t ReferenceNameLength(const char* p) {
  std::size_t n = 0;
  while (IsNameCharacter(p[1 + n])) ++n;
  return n > 0 && p[1 + n] == '%' ? n : 0;
}

int ExaminePath(const std::string& path) {
  switch (os::QueryPathKind(path)) {
    case os::PathKind::Missing: return -1;
    case os::PathKind::Directory: return 1;
    case os::PathKind::Other: return 0;
  }
  return 0;
}

bool IsAbsolutePathText(const std::string& path) {
  if (os::PathSeparator() == '/') return !path.empty() && os::IsPathSeparator(path[0]);
  if (path.size() >= 2 && os::IsPathSeparator(path[0]) && os::IsPathSeparator(path[1])) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         os::IsPathSeparator(path[2]);
}

std::string Absolute(const std::string& path) {
  if (path.empty() || IsAbsolutePathText(path)) return path;
  std::string absolute;
  return os::MakeAbsolutePath(path, absolute) ? absolute : path;
}

enum class PathShape { Whole, BeforeEquals, List, ListAfterEquals };

struct CreationPathOption {
  const char* prefix;
  PathShape shape;
};

// The options whose paths the VM opens, or hands to Java code, while it is
// created; after a late directory change the VM's user.dir is no longer the
// folder those paths were written against.
constexpr CreationPathOption kCreationPathOptions[] = {
    {"-javaagent:", PathShape::BeforeEquals},
    {"-agentpath:", PathShape::BeforeEquals},
    {"-Xbootclasspath/a:", PathShape::List},
    {"-splash:", PathShape::Whole},
    {"-XX:SharedArchiveFile=", PathShape::List},
    {"-XX:ArchiveClassesAtExit=", PathShape::Whole},
    {"-XX:SharedClassListFile=", PathShape::Whole},
    {"-XX:AOTCache=", PathShape::Whole},
    {"-XX:AOTCacheOutput=", PathShape::Whole},
    {"-XX:AOTConfiguration=", PathShape::Whole},
    {"--module-path=", PathShape::List},
    {"--upgrade-module-path=", PathShape::List},
    {"--patch-module=", PathShape::ListAfterEquals},
};

// The pieces of one class path entry after expansion: a value may hold a
// list of its own.
std::vector<std::string> ListPieces(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == ';' || c == os::ClassPathSeparator()) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace

std::string AbsolutePath(const std::string& path) { return Absolute(path); }

bool IsAbsolutePath(const std::string& path) { return IsAbsolutePathText(path); }

int GetPathKind(const std::string& path) {
  if (HoldsVariableReference(path.c_str())) return 0;
  return ExaminePath(path);
}

namespace {

// Each piece of a list joined by the class path separator, mapped.
std::string MapList(const std::string& list, const PathMap& map) {
  const char separator = os::ClassPathSeparator();
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(separator, start);
    const std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += piece.empty() ? piece : map(piece);
    if (end == std::string::npos) return out;
    out += separator;
    start = end + 1;
  }
}

template <std::size_t Count>
bool MapPathsOf(const CreationPathOption (&table)[Count], const std::string& option, const PathMap& map,
                std::string& mapped) {
  for (const CreationPathOption& known : table) {
    const std::size_t prefixLength = std::strlen(known.prefix);
    if (option.compare(0, prefixLength, known.prefix) != 0) continue;
    const std::string value = option.substr(prefixLength);
    switch (known.shape) {
      case PathShape::Whole:
        mapped = known.prefix + map(value);
        return true;
      case PathShape::List:
        mapped = known.prefix + MapList(value, map);
        return true;
      case PathShape::BeforeEquals: {
        // As the VM reads it: the path ends at the first "=", the agent's
        // options follow.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos) {
          mapped = known.prefix + map(value);
        } else {
          mapped = known.prefix + map(value.substr(0, equals)) + value.substr(equals);
        }
        return true;
      }
      case PathShape::ListAfterEquals: {
        // module=path list: the module's name is no path.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos) {
          mapped = option;
        } else {
          mapped = known.prefix + value.substr(0, equals + 1) + MapList(value.substr(equals + 1), map);
        }
        return true;
      }
    }
  }
  return false;
}

// The properties the VM reads as paths while it is created; setting them
// later would not reach what they configure.
constexpr CreationPathOption kPathProperties[] = {
    {"-Djava.class.path=", PathShape::List},
    {"-Djava.library.path=", PathShape::List},
    {"-Duser.dir=", PathShape::Whole},
};

}  // namespace

std::string WithAbsoluteCreationPath(const std::string& option) {
  std::string mapped;
  return MapPathsOf(kCreationPathOptions, option, Absolute, mapped) ? mapped : option;
}

bool MapVmOptionPaths(const std::string& option, const PathMap& map, std::string& mapped) {
  return MapPathsOf(kCreationPathOptions, option, map, mapped) || MapPathsOf(kPathProperties, option, map, mapped);
}

bool CollectArchives(TextBuffer& buffer, std::string directory, std::set<os::FileIdentity>& entered) {
  if (!directory.empty() && os::IsPathSeparator(directory.back())) directory.pop_back();

  os::FileIdentity identity;
  if (os::ReadFileIdentity(directory, identity) && !entered.insert(identity).second) return true;

  const char separator = os::PathSeparator();
  const char listSeparator[2] = {os::ClassPathSeparator(), '\0'};
  os::DirectoryEntry entry;
  const os::DirectoryListing listing(os::OpenDirectoryListing(directory, entry));
  if (!listing) {
    const os::ErrorCode code = os::LastError();
    if (code == os::kErrorFileNotFound || code == os::kErrorNoMoreFiles) return true;
    ReportInternalError(rc::kListDirectoryStart);
    return false;
  }
  for (;;) {
    if (entry.name != "." && entry.name != "..") {
      const std::string path = directory + separator + entry.name;
      if (entry.isDirectory) {
        if (!CollectArchives(buffer, path, entered)) return false;
      } else if (IsArchiveName(entry.name)) {
        AppendText(buffer, path);
        AppendText(buffer, listSeparator);
      }
    }
    if (!os::ReadNextDirectoryEntry(listing.Get(), entry)) {
      if (os::LastError() == os::kErrorNoMoreFiles) return true;
      ReportInternalError(rc::kListDirectoryNext);
      return false;
    }
  }
}

void AppendUnquoted(TextBuffer& buffer, const char* text) {
  if (text == nullptr) return;
  std::size_t length = std::strlen(text);
  if (length > 0 && text[0] == '"') {
    ++text;
    --length;
  }
  if (length > 0 && text[length - 1] == '"') --length;
  if (length > 0) AppendText(buffer, std::string(text, length));
}

std::string ExpandVariables(const char* text) {
  if (text == nullptr) return std::string();
  TextBuffer out;
  const char* cut = text;
  const char* p = text;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p[1] == '%') {
      AppendText(out, std::string(cut, static_cast<std::size_t>(p + 1 - cut)));
      p += 2;
      cut = p;
      continue;
    }
    const std::size_t length = ReferenceNameLength(p);
    if (length == 0) {
      ++p;
      continue;
    }
    AppendText(out, std::string(cut, static_cast<std::size_t>(p - cut)));
    const std::string name(p + 1, length);
    if (name == "JAVA_HOME") {
      AppendText(out, gRegistryJavaHome);
    } else if (const auto value = os::ReadEnvironmentVariable(name)) {
      AppendUnquoted(out, value->c_str());
    }
    p += length + 2;
    cut = p;
  }
  AppendText(out, std::string(cut, static_cast<std::size_t>(p - cut)));
  return out.str();
}

bool HoldsVariableReference(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (ReferenceNameLength(p) > 0) {
      return true;
    }
  }
  return false;
}

bool BuildClassPathOption(bool absoluteEntries, const std::vector<std::string>& extracted) {
  TextBuffer option;
  AppendText(option, ExpandVariables(gConfig.JvmOptions.c_str()));

  const char listSeparator[2] = {os::ClassPathSeparator(), '\0'};
  TextBuffer classPath;
  // Appends the pieces of one entry, and the archives below a directory.
  const auto appendPieces = [&](const std::vector<std::string>& pieces, bool referenced) {
    for (const std::string& piece : pieces) {
      const std::string entry = absoluteEntries ? Absolute(piece) : piece;
      AppendText(classPath, entry);
      AppendText(classPath, listSeparator);
      if (!referenced && ExaminePath(entry) == 1) {
        std::set<os::FileIdentity> entered;
        if (!CollectArchives(classPath, entry, entered)) return false;
      }
    }
    return true;
  };
  if (!gConfig.ClassPath.empty() || !extracted.empty()) {
    std::vector<char> list(gConfig.ClassPath.begin(), gConfig.ClassPath.end());
    list.push_back('\0');
    char* cursor = nullptr;
    for (char* token = NextToken(list.data(), ";", &cursor); token != nullptr;
         token = NextToken(list.data(), ";", &cursor)) {
      const std::string native = os::NativePathText(token);
      // An entry that refers to a variable is never scanned, even when its
      // value names a directory.
      const bool referenced = HoldsVariableReference(native.c_str());
      if (!appendPieces(ListPieces(ExpandVariables(native.c_str())), referenced)) return false;
    }
    // The paths the launcher added are paths, never expanded nor split.
    for (const std::string& path : extracted) {
      if (path.empty()) continue;
      if (!appendPieces({os::NativePathText(path)}, false)) return false;
    }

    if (classPath.length > 0) {
      std::string joined = classPath.str();
      if (joined.back() == listSeparator[0]) joined.pop_back();
      // The quotes keep spaces inside paths in one argument of the split.
      AppendText(option, " \"-Djava.class.path=");
      AppendText(option, joined);
      AppendText(option, "\"");
    }
  }
  gConfig.JvmOptions = option.str();
  return true;
}

}  // namespace corvid
