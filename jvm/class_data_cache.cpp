#include "jvm/class_data_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "base/config.h"
#include "formats/zip_directory.h"
#include "jvm/class_data_files.h"
#include "jvm/class_path.h"
#include "jvm/runtime_probe.h"
#include "jvm/search_diagnosis.h"
#include "os/cache_folder.h"
#include "os/child_process.h"
#include "os/directory.h"
#include "os/error.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/process.h"

namespace corvid {

namespace cds {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string ParentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  if (end == 0) return "";
  const std::size_t cut = path.find_last_of("\\/", end - 1);
  if (cut == std::string::npos) return "";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder + name;
  return folder + os::PathSeparator() + name;
}

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool WriteNewFile(const std::string& path, const std::string& text) {
  const os::File file = os::CreateNewFile(path);
  if (!file) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t left = text.size() - done;
    const std::uint32_t chunk = left > 0x100000 ? 0x100000u : static_cast<std::uint32_t>(left);
    std::uint32_t written = 0;
    if (!os::WriteToFile(file, reinterpret_cast<const std::uint8_t*>(text.data() + done), chunk, written) ||
        written == 0) {
      break;
    }
    done += written;
  }
  if (done == text.size()) return true;
  os::RemoveCacheFile(path);
  return false;
}

bool ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + "." + std::to_string(os::CurrentProcessId()) + ".tmp";
  os::RemoveCacheFile(temporary);
  if (!WriteNewFile(temporary, text)) return false;
  if (os::RenameReplacing(temporary, path)) return true;
  os::RemoveCacheFile(temporary);
  return false;
}

Record ReadRecord(const std::string& path) {
  Record fields;
  std::string text;
  if (!os::ReadFileBytes(path, 4 * 1024 * 1024, text)) return fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

std::string FieldOf(const Record& record, const std::string& name) {
  for (const auto& field : record) {
    if (field.first == name) return field.second;
  }
  return "";
}

std::vector<std::string> FieldsOf(const Record& record, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& field : record) {
    if (field.first == name) values.push_back(field.second);
  }
  return values;
}

bool IsFinishedArchiveFile(const std::string& path) {
  os::PathStamp stamp;
  std::string head;
  return os::ReadPathStamp(path, stamp) && !stamp.isDirectory && os::ReadFileBytes(path, 8, head) &&
         IsFinishedArchive(head, stamp.size);
}

std::uint32_t ProcessOf(const std::string& name, std::string& key, std::string& kind) {
  // KEY.PID.KIND
  const std::size_t first = name.find('.');
  if (first == std::string::npos) return 0;
  const std::size_t second = name.find('.', first + 1);
  if (second == std::string::npos) return 0;
  const std::string digits = name.substr(first + 1, second - first - 1);
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long long pid = std::stoull(digits);
  if (pid == 0 || pid > 0xffffffffULL) return 0;
  key = name.substr(0, first);
  kind = name.substr(second + 1);
  return static_cast<std::uint32_t>(pid);
}

std::vector<std::string> ListCacheFiles(const std::string& folder) {
  std::vector<std::string> names;
  os::DirectoryEntry entry;
  const os::DirectoryListing listing(os::OpenDirectoryListing(folder, entry));
  if (!listing) return names;
  do {
    if (!entry.isDirectory && entry.name != "." && entry.name != "..") names.push_back(entry.name);
  } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
  return names;
}

void Say(const std::string& text) { DiagnoseSearch("class-data cache: " + text); }

std::string LogOptionsFor(std::uint32_t feature) {
  // The cds tag covers the archive's mapping and validation; Java 25 logs
  // the same under aot as well, a tag the older VMs refuse.
  return feature >= 25 ? "-Xlog:cds*=off,aot*=off" : "-Xlog:cds*=off";
}

}  // namespace cds

using namespace cds;

namespace {

constexpr std::uint32_t kStaticArchiveMagic = 0xf00baba2;
constexpr std::uint32_t kDynamicArchiveMagic = 0xf00baba8;
constexpr std::uint64_t kMinimumArchiveBytes = 4096;
// The oldest release whose dump takes an application class list.
constexpr std::uint32_t kFirstCachedFeature = 13;
// Compressed object pointers end somewhat below 32 GiB of heap; a larger
// maximum gives an archive of another layout.
constexpr std::uint64_t kLargeHeapBytes = 30ULL * 1024 * 1024 * 1024;
// How long a builder waits for its start to end before it dumps the classes
// listed so far (a long-running application has loaded its start-up
// classes by then).
constexpr std::uint32_t kBuilderWaitMs = 30000;

// The end mark of this start while it maps an archive: renamed into the
// key's record of its last use when the process ends normally.
std::string gUsingMark;
std::string gUsedRecord;

void EndMappedStart() { EndClassDataCacheStart(); }

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string StampText(const std::string& path) {
  os::PathStamp stamp;
  if (!os::ReadPathStamp(path, stamp)) return "missing";
  return std::to_string(stamp.size) + ":" + std::to_string(stamp.time) + (stamp.isDirectory ? ":dir" : "");
}

// A jar by its content: the hash of its central directory, which holds
// every entry's CRC-32, size and name; size and time when it is no zip.
std::string ContentText(const std::string& path) {
  os::PathStamp stamp;
  if (!os::ReadPathStamp(path, stamp)) return "missing";
  if (stamp.isDirectory) return "dir";
  const std::uint64_t tailSize = std::min<std::uint64_t>(stamp.size, kZipTailBytes);
  std::string tail;
  ZipDirectory directory;
  std::string bytes;
  if (os::ReadFileRange(path, stamp.size - tailSize, static_cast<std::size_t>(tailSize), tail) &&
      FindZipDirectory(tail, stamp.size, directory) && directory.size <= 256ULL * 1024 * 1024 &&
      os::ReadFileRange(path, directory.offset, static_cast<std::size_t>(directory.size), bytes) &&
      bytes.size() == directory.size) {
    return std::to_string(stamp.size) + ":zip:" + HashText(bytes);
  }
  return StampText(path);
}

std::uint64_t SizeValue(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789kKmMgGtT") != std::string::npos) return 0;
  std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0) return 0;
  if (digits == std::string::npos) digits = text.size();
  if (digits > 15 || text.size() > digits + 1) return 0;
  std::uint64_t value = std::stoull(text.substr(0, digits));
  if (digits < text.size()) {
    const char unit = static_cast<char>(text[digits] | 0x20);
    const int shift = unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : 40;
    value <<= shift;
  }
  return value;
}

bool IsDumpOption(const std::string& option, const char* const* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (StartsWith(option, names[i])) return true;
  }
  return false;
}

// "-XX:+Name", "-XX:-Name" and "-XX:Name=..." of one of names.
bool IsXxOption(const std::string& option, const char* const* names, std::size_t count) {
  if (!StartsWith(option, "-XX:")) return false;
  std::string name = option.substr(4);
  if (!name.empty() && (name[0] == '+' || name[0] == '-')) name = name.substr(1);
  name = name.substr(0, name.find('='));
  for (std::size_t i = 0; i < count; ++i) {
    if (name == names[i]) return true;
  }
  return false;
}

// The option as a debug line may show it: its values may be secrets.
std::string NameOfOption(const std::string& option) { return option.substr(0, option.find('=')); }

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The options the VM (and the java command) take from the environment.
std::vector<std::string> EnvironmentOptions(std::string& from) {
  std::vector<std::string> words;
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"}) {
    const auto value = os::ReadEnvironmentVariable(name);
    if (!value) continue;
    const std::vector<std::string> split = SplitWords(*value);
    if (!split.empty() && from.empty()) from = name;
    words.insert(words.end(), split.begin(), split.end());
  }
  return words;
}

std::string ReleaseText(const std::string& library) {
  // lib/server/libjvm.so and bin/server/jvm.dll sit two folders below the
  // home, jre/bin/client/jvm.dll three.
  std::string folder = ParentOf(library);
  for (int level = 0; level < 4 && !folder.empty(); ++level) {
    std::string release;
    if (os::ReadFileBytes(Join(folder, "release"), 64 * 1024, release)) return release;
    const std::string parent = ParentOf(folder);
    if (parent == folder) break;
    folder = parent;
  }
  return "";
}

bool IsArchiveName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string tail = name.substr(dot);
  return (tail == ".jar" || tail == ".zip" || tail == ".JAR" || tail == ".ZIP") && dot > 0;
}

bool HoldsLineBreak(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (text.find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

// A start that mapped the archive and whose process is gone without its
// end mark being taken away crashed, or was killed, while the archive was
// mapped: the archive goes, once; after a second such end the key stays off.
void CheckEndMarks(const std::string& folder, const std::string& key) {
  const std::string base = Join(folder, key);
  bool crashed = false;
  for (const std::string& name : ListCacheFiles(folder)) {
    std::string owner;
    std::string kind;
    const std::uint32_t pid = ProcessOf(name, owner, kind);
    if (pid == 0 || owner != key || kind != "using") continue;
    if (pid == os::CurrentProcessId() || os::IsProcessRunning(pid)) continue;
    os::RemoveCacheFile(Join(folder, name));
    crashed = true;
  }
  if (!crashed) return;
  if (os::PathExists(base + ".dropped")) {
    ReplaceFile(base + ".failed", "reason=a start that used the rebuilt archive did not end either\n");
    Say("dropped " + base + ".jsa: a start that used the rebuilt archive did not end either");
  } else {
    WriteNewFile(base + ".dropped", "");
    Say("dropped " + base + ".jsa: a start that used it did not end");
  }
  os::RemoveCacheFile(base + ".jsa");
  os::RemoveCacheFile(base + ".info");
}

}  // namespace

void EndClassDataCacheStart() {
  if (gUsingMark.empty()) return;
  const std::string mark = std::move(gUsingMark);
  gUsingMark.clear();
  if (!os::RenameReplacing(mark, gUsedRecord)) os::RemoveCacheFile(mark);
}

bool ClassDataCacheMapped() { return !gUsingMark.empty(); }

std::string OptionRefusal(const std::vector<std::string>& vmOptions, const std::vector<std::string>& environmentOptions) {
  static const char* const kAgents[] = {"-javaagent:", "-agentlib:", "-agentpath:", "-Xrun"};
  static const char* const kModuleLimits[] = {"--limit-modules", "--patch-module", "--upgrade-module-path",
                                              "-Djdk.module.limitmods=", "-Djdk.module.patch.",
                                              "-Djdk.module.upgrade.path="};
  static const char* const kSharing[] = {"-Xshare:"};
  static const char* const kSharingNames[] = {
      "UseSharedSpaces", "SharedArchiveFile", "ArchiveClassesAtExit", "SharedClassListFile", "DumpLoadedClassList",
      "AutoCreateSharedArchive", "AOTCache", "AOTMode", "AOTConfiguration", "AOTCacheOutput",
      "RecordDynamicDumpInfo", "DynamicDumpSharedSpaces", "DumpSharedSpaces", "SharedBaseAddress",
      "RequireSharedSpaces", "AOTClassLinking"};
  static const char* const kOptionFiles[] = {"-XX:Flags=", "-XX:VMOptionsFile="};
  const struct {
    const std::vector<std::string>* options;
    const char* where;
  } sources[] = {{&vmOptions, "the option"}, {&environmentOptions, "the environment's option"}};
  for (const auto& source : sources) {
    for (const std::string& option : *source.options) {
      const std::string named = std::string(source.where) + " " + NameOfOption(option);
      if (IsDumpOption(option, kAgents, std::size(kAgents))) return named + " loads an agent";
      if (IsDumpOption(option, kModuleLimits, std::size(kModuleLimits))) return named + " changes the module graph";
      if (IsDumpOption(option, kSharing, std::size(kSharing)) || IsXxOption(option, kSharingNames, std::size(kSharingNames))) {
        return named + " chooses the class sharing";
      }
      if (IsDumpOption(option, kOptionFiles, std::size(kOptionFiles))) return named + " reads options the cache can't see";
      // Java 25 warns on every start of this layout that its own archive is
      // of no use; one of the cache's would silence that warning.
      if (option == "-XX:-UseCompressedClassPointers") return named + " leaves no archive of the runtime usable";
    }
  }
  return "";
}

std::vector<std::string> LayoutOptions(const std::vector<std::string>& vmOptions) {
  static const char* const kLayoutNames[] = {"UseCompressedOops", "UseCompressedClassPointers",
                                             "ObjectAlignmentInBytes", "UseCompactObjectHeaders"};
  std::vector<std::string> layout;
  std::uint64_t heap = 0;
  for (const std::string& option : vmOptions) {
    if (IsXxOption(option, kLayoutNames, std::size(kLayoutNames)) ||
        (StartsWith(option, "-XX:") && option.size() > 5 && (option[4] == '+' || option[4] == '-') &&
         StartsWith(option.substr(5), "Use") && EndsWith(option, "GC"))) {
      layout.push_back(option);
    } else if (StartsWith(option, "-Xmx")) {
      heap = SizeValue(option.substr(4));
    } else if (StartsWith(option, "-XX:MaxHeapSize=")) {
      heap = SizeValue(option.substr(16));
    }
  }
  if (heap >= kLargeHeapBytes) layout.push_back("heap beyond compressed pointers");
  return layout;
}

std::vector<std::string> BuilderOptions(const std::vector<std::string>& vmOptions) {
  static const char* const kDropped[] = {"-Xlog", "-verbose", "-Xloggc", "-Xdebug", "-Xnoagent", "-Xverify:",
                                         "-XX:StartFlightRecording", "-XX:FlightRecorderOptions"};
  static const char* const kDroppedNames[] = {"FlightRecorder", "LogVMOutput", "LogFile", "PerfDataSaveToFile",
                                              "PerfDataSaveFile", "BytecodeVerificationRemote",
                                              "BytecodeVerificationLocal", "DisplayVMOutput"};
  std::vector<std::string> kept;
  for (const std::string& option : vmOptions) {
    if (StartsWith(option, "-D") && !StartsWith(option, "-Djdk.module.")) continue;
    if (IsDumpOption(option, kDropped, std::size(kDropped))) continue;
    if (IsXxOption(option, kDroppedNames, std::size(kDroppedNames))) continue;
    kept.push_back(option);
  }
  return kept;
}

bool ArchivableClassPath(const std::vector<std::string>& classPath, std::vector<std::string>& archived,
                         std::size_t& moved, std::string& reason) {
  std::vector<std::string> folders;
  archived.clear();
  moved = 0;
  for (const std::string& entry : classPath) {
    os::PathStamp stamp;
    if (!os::ReadPathStamp(entry, stamp) || !stamp.isDirectory) {
      archived.push_back(entry);
      continue;
    }
    const std::vector<std::string> names = ListCacheFiles(entry);
    os::DirectoryEntry first;
    const os::DirectoryListing listing(os::OpenDirectoryListing(entry, first));
    bool onlyJars = true;
    if (listing) {
      os::DirectoryEntry item = first;
      do {
        if (item.name == "." || item.name == "..") continue;
        if (item.isDirectory || !IsArchiveName(item.name)) onlyJars = false;
      } while (onlyJars && os::ReadNextDirectoryEntry(listing.Get(), item));
    }
    if (names.empty() && onlyJars) {
      archived.push_back(entry);  // an empty folder is archived as it is
      continue;
    }
    if (!onlyJars) {
      reason = "the class path holds the folder " + entry + ", which holds more than jars and the VM can't archive";
      return false;
    }
    for (const std::string& name : names) {
      const std::string jar = Join(entry, name);
      if (std::find(classPath.begin(), classPath.end(), jar) == classPath.end()) {
        reason = "the class path holds the folder " + entry + " but not its " + name;
        return false;
      }
    }
    folders.push_back(entry);
  }
  // Behind every archived entry: the VM accepts entries after the ones it
  // archived, and a folder holding only jars gives nothing but those jars
  // as resources, whatever its place.
  archived.insert(archived.end(), folders.begin(), folders.end());
  moved = folders.size();
  return true;
}

std::string HashText(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return Hex(hash);
}

bool IsFinishedArchive(std::string_view head, std::uint64_t size) {
  if (head.size() < 4 || size < kMinimumArchiveBytes) return false;
  const std::uint32_t magic = static_cast<std::uint32_t>(static_cast<unsigned char>(head[0])) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(head[1])) << 8 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(head[2])) << 16 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(head[3])) << 24;
  return magic == kStaticArchiveMagic || magic == kDynamicArchiveMagic;
}

std::uint32_t RuntimeFeatureVersion(const std::string& library, const std::string& learnt) {
  const std::string release = ReleaseText(library);
  if (!release.empty()) {
    if (const auto value = ReleaseFileJavaVersion(release)) return ParseJavaVersion(*value).Feature();
    return 0;
  }
  return ParseJavaVersion(learnt).Feature();
}

CacheOptions MappingOptions(const std::string& archive, std::uint32_t feature) {
  CacheOptions options;
  options.before.push_back(LogOptionsFor(feature));
  // Auto sharing: an archive the VM refuses means a start as without it;
  // the checksums keep a damaged one from being mapped at all.
  options.after = {"-XX:SharedArchiveFile=" + archive, "-Xshare:auto", "-XX:+VerifySharedSpaces"};
  return options;
}

CacheOptions PlanClassDataCache(const std::vector<std::string>& classPath, const std::vector<std::string>& modulePath,
                                const std::vector<std::string>& vmOptions, const CacheRuntime& runtime) {
  CacheOptions none;
  none.classPath = classPath;
  if (!gConfig.ClassDataCache) {
    Say("off (ClassDataCache=0)");
    return none;
  }
  const auto switched = os::ReadEnvironmentVariable(kClassDataCacheVariable);
  if (switched && *switched == "0") {
    Say(std::string("off (") + kClassDataCacheVariable + "=0)");
    return none;
  }
  if (runtime.feature < kFirstCachedFeature) {
    Say(runtime.feature == 0 ? "off (the runtime's version is unknown)"
                             : "off (Java " + std::to_string(runtime.feature) + " keeps no archive of the class path)");
    return none;
  }
  std::string from;
  const std::vector<std::string> environment = EnvironmentOptions(from);
  const std::string refusal = OptionRefusal(vmOptions, environment);
  if (!refusal.empty()) {
    Say("off (" + refusal + (StartsWith(refusal, "the environment") ? " in " + from : std::string()) + ")");
    return none;
  }
  os::PathStamp libraryStamp;
  if (!os::ReadPathStamp(runtime.library, libraryStamp) || libraryStamp.isDirectory) {
    Say("off (the builder can't open the runtime " + runtime.library + ")");
    return none;
  }
  const std::string baseArchive = Join(ParentOf(runtime.library), "classes.jsa");
  if (!os::PathExists(baseArchive)) {
    Say("off (the runtime has no base archive " + baseArchive + ")");
    return none;
  }
  if (classPath.empty()) {
    Say("off (no class path)");
    return none;
  }
  std::vector<std::string> archived;
  std::string reason;
  std::size_t moved = 0;
  if (!ArchivableClassPath(classPath, archived, moved, reason)) {
    Say("off (" + reason + ")");
    return none;
  }
  const std::vector<std::string> builderOptions = BuilderOptions(vmOptions);
  if (HoldsLineBreak(archived) || HoldsLineBreak(builderOptions) || HoldsLineBreak(modulePath)) {
    Say("off (an option or class path entry holds a line break)");
    return none;
  }
  std::string folder;
  if (!os::ReadUserCacheFolder(folder)) {
    std::string error = os::ErrorText(os::LastError(), 256);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    Say("off (no cache folder of this user" + (folder.empty() ? std::string() : ": " + folder) +
        (error.empty() ? std::string() : ", " + error) + ")");
    return none;
  }
  std::string executable;
  if (!os::GetModulePath(executable)) executable = "";
  std::string directory;
  if (!os::ReadCurrentDirectory(directory)) directory = "";

  // What the archive's validity depends on, and nothing else: the runtime,
  // the archived class path by content, the module path, the layout.
  std::string key = "feature=" + std::to_string(runtime.feature) + "\nvm=" + runtime.library + "=" +
                    StampText(runtime.library) + "\nrelease=" + HashText(ReleaseText(runtime.library)) +
                    "\nbase=" + StampText(baseArchive) + "\n";
  std::string checks = "check=" + runtime.library + "\n";
  if (!executable.empty()) checks += "check=" + executable + "\n";
  for (const std::string& entry : archived) {
    key += "cp=" + entry + "=" + AbsolutePath(entry) + "=" + ContentText(entry) + "\n";
    checks += "check=" + AbsolutePath(entry) + "\n";
  }
  for (const std::string& entry : modulePath) key += "mp=" + entry + "=" + ContentText(entry) + "\n";
  for (const std::string& option : LayoutOptions(vmOptions)) key += "layout=" + option + "\n";
  for (const std::string& option : vmOptions) {
    if (StartsWith(option, "--") || StartsWith(option, "-Djdk.module.")) key += "module=" + option + "\n";
  }
  const std::string name = HashText(key);
  const std::string base = Join(folder, name);
  const std::string archive = base + ".jsa";
  const std::string java = "Java " + std::to_string(runtime.feature);

  CheckEndMarks(folder, name);
  if (os::PathExists(base + ".failed")) {
    const std::string why = FieldOf(ReadRecord(base + ".failed"), "reason");
    Say("off (" + base + ".failed: " + (why.empty() ? "the builder failed" : why) + ")");
    return none;
  }
  const std::string self = std::to_string(os::CurrentProcessId());
  if (IsFinishedArchiveFile(archive)) {
    CacheOptions options = MappingOptions(archive, runtime.feature);
    options.classPath = archived;
    const std::string mark = base + "." + self + ".using";
    os::RemoveCacheFile(mark);
    if (WriteNewFile(mark, "")) {
      gUsingMark = mark;
      gUsedRecord = base + ".used";
      static const bool registered = std::atexit(EndMappedStart) == 0;
      (void)registered;
    }
    Say("using " + archive + " (" + java + ")");
    return options;
  }

  // A first start: the VM lists the classes it loads, and a builder that
  // waits for this process dumps them.
  const std::string list = base + "." + self + ".list";
  const std::string request = base + "." + self + ".request";
  os::RemoveCacheFile(list);
  os::RemoveCacheFile(request);
  std::string text = "library=" + runtime.library + "\nfeature=" + std::to_string(runtime.feature) +
                     "\narchive=" + archive + "\nlist=" + list + "\ndirectory=" + directory + "\n" + checks;
  for (std::size_t i = 0; i + moved < archived.size(); ++i) text += "cp=" + archived[i] + "\n";
  for (const std::string& option : builderOptions) text += "option=" + option + "\n";
  // The VM would not say when it can't write the list: made here first, it
  // is known to be writable.
  if (!WriteNewFile(list, "") || !WriteNewFile(request, text)) {
    os::RemoveCacheFile(list);
    Say("off for this start (can't write into " + folder + ")");
    return none;
  }
  if (!StartClassDataBuilder(executable, self, request)) {
    os::RemoveCacheFile(list);
    os::RemoveCacheFile(request);
    Say("off for this start (the builder can't be started)");
    return none;
  }
  CacheOptions options;
  options.after.push_back("-XX:DumpLoadedClassList=" + list);
  options.classPath = archived;
  Say("listing the loaded classes for " + archive + ", made by a builder once this start ends (" + java + ")");
  return options;
}

bool StartClassDataBuilder(const std::string& executable, const std::string& parent, const std::string& request) {
  if (executable.empty()) return false;
  os::ChildCommand command;
  command.program = os::OwnImageProgram(executable);
  command.commandLine = "\"" + executable + "\" " + kClassDataBuilderSwitch + " " + parent + " \"" + request + "\"";
  command.arguments = {executable, kClassDataBuilderSwitch, parent, request};
  // The builder may outlive the start by its dump: nothing of the start's,
  // its output pipes least of all, may stay open in it.
  command.inheritHandles = false;
  return os::StartDetachedProcess(command);
}

std::uint32_t BuilderWaitMs() { return kBuilderWaitMs; }

}  // namespace corvid
