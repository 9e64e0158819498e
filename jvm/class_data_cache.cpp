#include "jvm/class_data_cache.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/config.h"
#include "jvm/modern_runtimes.h"
#include "jvm/runtime_probe.h"
#include "jvm/search_diagnosis.h"
#include "os/cache_folder.h"
#include "os/directory.h"
#include "os/error.h"
#include "os/file_lock.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/process.h"

namespace corvid {

namespace {

// Archives of other inputs of the same executable kept besides the current
// one, so that switching between two configurations does not dump anew.
constexpr std::size_t kKeptOtherArchives = 2;
// A dump that fails for want of space ends the VM with an error, so none is
// asked for unless there is ample room (an application's archive is tens of
// megabytes).
constexpr std::uint64_t kMinimumFreeBytes = 256ULL * 1024 * 1024;
// The first bytes of a finished archive (little-endian): a static archive
// or AOT cache, and a dynamic archive.
constexpr std::uint32_t kStaticArchiveMagic = 0xf00baba2;
constexpr std::uint32_t kDynamicArchiveMagic = 0xf00baba8;
constexpr std::uint64_t kMinimumArchiveBytes = 4096;

// What this process asked the VM to write, renamed once the VM is gone.
std::string gDumpFile;
std::string gArchiveFile;
// Held until the process ends: the one start that may write an archive.
os::File gWriterLock;

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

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

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string StampText(const std::string& path) {
  os::PathStamp stamp;
  if (!os::ReadPathStamp(path, stamp)) return "missing";
  return std::to_string(stamp.size) + ":" + std::to_string(stamp.time) + (stamp.isDirectory ? ":dir" : "");
}

// The VM archives no class path that holds a non-empty folder: the dump
// ends the VM with an error and a mapping is refused with a warning.
bool IsNonEmptyFolder(const std::string& path) {
  os::PathStamp stamp;
  if (!os::ReadPathStamp(path, stamp) || !stamp.isDirectory) return false;
  os::DirectoryEntry entry;
  const os::DirectoryListing listing(os::OpenDirectoryListing(path, entry));
  if (!listing) return false;
  do {
    if (entry.name != "." && entry.name != "..") return true;
  } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
  return false;
}

bool IsFinishedArchiveFile(const std::string& path) {
  os::PathStamp stamp;
  std::string head;
  return os::ReadPathStamp(path, stamp) && !stamp.isDirectory && os::ReadFileBytes(path, 8, head) &&
         IsFinishedArchive(head, stamp.size);
}

// The process id in "NAME.PID.tmp"; 0 when there is none.
std::uint32_t WriterOf(const std::string& name, std::string& target) {
  const std::string tail = ".tmp";
  if (!EndsWith(name, tail)) return 0;
  const std::string stem = name.substr(0, name.size() - tail.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot + 1 == stem.size()) return 0;
  const std::string digits = stem.substr(dot + 1);
  if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long long pid = std::stoull(digits);
  if (pid == 0 || pid > 0xffffffffULL) return 0;
  target = stem.substr(0, dot);
  return static_cast<std::uint32_t>(pid);
}

struct CachedFile {
  std::string name;
  std::uint64_t time = 0;
};

// Finishes the dumps of starts that have ended (the VM wrote them during
// its exit, after their launcher's last code), drops the ones cut short,
// and prunes the archives of this executable's older inputs.
void TidyCache(const std::string& folder, const std::string& prefix, const std::string& current) {
  std::vector<std::string> names;
  {
    os::DirectoryEntry entry;
    const os::DirectoryListing listing(os::OpenDirectoryListing(folder, entry));
    if (!listing) return;
    do {
      if (!entry.isDirectory && entry.name.rfind(prefix, 0) == 0) names.push_back(entry.name);
    } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
  }
  std::vector<CachedFile> archives;
  const std::uint32_t self = os::CurrentProcessId();
  for (const std::string& name : names) {
    const std::string path = Join(folder, name);
    std::string target;
    std::string configTarget;
    if (EndsWith(name, ".tmp.config")) {
      // The AOT training run's configuration, left only by a run cut short.
      const std::uint32_t pid = WriterOf(name.substr(0, name.size() - 7), configTarget);
      if (pid != 0 && pid != self && !os::IsProcessRunning(pid)) os::RemoveCacheFile(path);
      continue;
    }
    if (const std::uint32_t pid = WriterOf(name, target)) {
      if (pid == self || os::IsProcessRunning(pid)) continue;
      const std::string targetPath = Join(folder, target);
      if (!os::PathExists(targetPath) && IsFinishedArchiveFile(path) && os::RenameReplacing(path, targetPath)) {
        continue;
      }
      os::RemoveCacheFile(path);
      continue;
    }
    if ((EndsWith(name, ".jsa") || EndsWith(name, ".aot")) && name != current) {
      os::PathStamp stamp;
      if (os::ReadPathStamp(path, stamp)) archives.push_back(CachedFile{name, stamp.time});
    }
  }
  // Renamed just now: listed under their temporary names.
  std::sort(archives.begin(), archives.end(),
            [](const CachedFile& a, const CachedFile& b) { return a.time > b.time; });
  for (std::size_t i = kKeptOtherArchives; i < archives.size(); ++i) {
    const std::string path = Join(folder, archives[i].name);
    // A VM still mapping it keeps its copy (POSIX); on Windows the delete
    // fails then, and a later start tries again.
    if (os::RemoveCacheFile(path)) os::RemoveCacheFile(path + ".lock");
  }
}

// The one start that may write the archive; every other start of the same
// inputs runs as without it until the archive is there.
bool TakeWriterLock(const std::string& archive) {
  const std::string path = archive + ".lock";
  os::File lock = os::OpenLockFile(path);
  if (!lock || !os::TryLockFile(lock, os::LockKind::Exclusive)) return false;
  // A start pruning this archive's lock meanwhile would let a second writer in.
  if (!os::IsFileAtPath(lock, path)) return false;
  gWriterLock = std::move(lock);
  return true;
}

bool HasRoomForDump(const std::string& folder) {
  std::uint64_t bytes = 0;
  return os::ReadFreeDiskSpace(folder, bytes) && bytes >= kMinimumFreeBytes;
}

const char* FormName(CacheForm form) {
  switch (form) {
    case CacheForm::DumpAtExit: return "dynamic archive";
    case CacheForm::AutoCreate: return "auto-created dynamic archive";
    case CacheForm::AotCache: return "AOT cache";
    default: return "none";
  }
}

void Say(const std::string& text) { DiagnoseSearch("class-data cache: " + text); }

}  // namespace

CacheForm CacheFormForFeature(std::uint32_t feature) {
  if (feature >= 25) return CacheForm::AotCache;
  if (feature >= 19) return CacheForm::AutoCreate;
  if (feature >= 13) return CacheForm::DumpAtExit;
  return CacheForm::Off;
}

std::string SharingModeOption(const std::vector<std::string>& options) {
  static const char* const kPrefixes[] = {
      "-Xshare:", "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit", "-XX:AOTCache", "-XX:AOTMode",
      "-XX:AOTConfiguration", "-XX:+AutoCreateSharedArchive", "-XX:-AutoCreateSharedArchive"};
  for (const std::string& option : options) {
    for (const char* prefix : kPrefixes) {
      if (option.rfind(prefix, 0) == 0) return option;
    }
  }
  return "";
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

std::uint32_t RuntimeFeatureVersion(const FoundRuntime& runtime) {
  // lib/server/libjvm.so and bin/server/jvm.dll sit two folders below the
  // home, jre/bin/client/jvm.dll three.
  std::string folder = ParentOf(runtime.Library);
  for (int level = 0; level < 4 && !folder.empty(); ++level) {
    std::string release;
    if (os::ReadFileBytes(Join(folder, "release"), 64 * 1024, release)) {
      if (const auto value = ReleaseFileJavaVersion(release)) return ParseJavaVersion(*value).Feature();
      break;
    }
    const std::string parent = ParentOf(folder);
    if (parent == folder) break;
    folder = parent;
  }
  return ParseJavaVersion(runtime.Version).Feature();
}

void AddClassDataCacheOptions(std::vector<std::string>& options, const std::vector<std::string>& classPath,
                              const FoundRuntime& runtime) {
  const std::string& library = runtime.Library;
  if (!gConfig.ClassDataCache) {
    Say("off (ClassDataCache=0)");
    return;
  }
  const std::string chosen = SharingModeOption(options);
  if (!chosen.empty()) {
    Say("off (JvmOptions choose the sharing mode: " + chosen + ")");
    return;
  }
  const std::uint32_t feature = RuntimeFeatureVersion(runtime);
  const CacheForm form = CacheFormForFeature(feature);
  if (form == CacheForm::Off) {
    Say(feature == 0 ? "off (the runtime's version is unknown)"
                     : "off (Java " + std::to_string(feature) + " keeps no archive of the class path)");
    return;
  }
  const std::vector<std::string>& entries = classPath;
  if (entries.empty()) {
    Say("off (no class path)");
    return;
  }
  for (const std::string& entry : entries) {
    if (IsNonEmptyFolder(entry)) {
      Say("off (the class path holds the folder " + entry + ", which the VM can't archive)");
      return;
    }
  }
  std::string folder;
  if (!os::ReadUserCacheFolder(folder)) {
    std::string reason = os::ErrorText(os::LastError(), 256);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    Say("off (no cache folder of this user" + (folder.empty() ? std::string() : ": " + folder) +
        (reason.empty() ? std::string() : ", " + reason) + ")");
    return;
  }

  std::string executable;
  if (!os::GetModulePath(executable)) executable = "?";
  // Everything an archive is valid for; any change gives another name.
  std::string inputs = "exe=" + executable + "\nvm=" + library + "=" + StampText(library) + "\nform=" +
                       FormName(form) + "\n";
  // A dynamic archive sits on the runtime's own base archive, which an
  // update (or a distribution's -Xshare:dump after installing) may rewrite
  // without touching the VM library; the VM then refuses it with a warning.
  const std::string libraryFolder = ParentOf(library);
  for (const char* name : {"classes.jsa", "classes_nocoops.jsa"}) {
    const std::string path = Join(libraryFolder, name);
    inputs += std::string("base=") + name + "=" + StampText(path) + "\n";
  }
  // The runtime's class image: lib/modules beside lib/server (Linux) or
  // below the home of bin/server (Windows).
  const std::string modulesBeside = Join(ParentOf(libraryFolder), "modules");
  const std::string modulesBelow = Join(Join(ParentOf(ParentOf(libraryFolder)), "lib"), "modules");
  inputs += "modules=" + StampText(modulesBeside) + "," + StampText(modulesBelow) + "\n";
  for (const std::string& entry : entries) inputs += "cp=" + entry + "=" + StampText(entry) + "\n";
  for (const std::string& option : options) inputs += "option=" + option + "\n";
  const std::string prefix = HashText(executable) + "-";
  const std::string name = prefix + HashText(inputs) + (form == CacheForm::AotCache ? ".aot" : ".jsa");
  const std::string archive = Join(folder, name);
  TidyCache(folder, prefix, name);

  const bool exists = IsFinishedArchiveFile(archive);
  const std::string java = "Java " + std::to_string(feature);
  const bool writer = !exists && TakeWriterLock(archive);
  // Something else in the archive's place (damaged, or not the VM's) would
  // keep every later start from writing one.
  if (writer && os::PathExists(archive)) os::RemoveCacheFile(archive);
  if (form == CacheForm::AutoCreate) {
    // The VM rewrites an archive it refuses in place, so only one start
    // at a time may ask it to.
    const bool mayWrite = (writer || (exists && TakeWriterLock(archive))) && HasRoomForDump(folder);
    if (!exists && !mayWrite) {
      Say("off for this start (another start is writing " + archive + ", or the disk is nearly full)");
      return;
    }
    options.push_back("-XX:SharedArchiveFile=" + archive);
    if (mayWrite) options.push_back("-XX:+AutoCreateSharedArchive");
    Say(std::string(exists ? "using " : "creating ") + archive + " (" + FormName(form) + ", " + java + ")");
    return;
  }
  if (exists) {
    options.push_back((form == CacheForm::AotCache ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=") + archive);
    Say("using " + archive + " (" + FormName(form) + ", " + java + ")");
    return;
  }
  if (!writer) {
    Say("off for this start (another start is writing " + archive + ")");
    return;
  }
  if (!HasRoomForDump(folder)) {
    Say("off for this start (less than 256 MB free in " + folder + ")");
    return;
  }
  gArchiveFile = archive;
  gDumpFile = archive + "." + std::to_string(os::CurrentProcessId()) + ".tmp";
  os::RemoveCacheFile(gDumpFile);
  if (form == CacheForm::AotCache) {
    // The training run announces its cache on the VM's console output;
    // the application's own output must stay as it is without the cache.
    options.push_back("-XX:+UnlockDiagnosticVMOptions");
    options.push_back("-XX:-DisplayVMOutput");
    options.push_back("-XX:AOTCacheOutput=" + gDumpFile);
  } else {
    options.push_back("-XX:ArchiveClassesAtExit=" + gDumpFile);
  }
  Say("writing " + archive + " when the VM ends (" + FormName(form) + ", " + java + ")");
}

void FinishClassDataCache() {
  if (gDumpFile.empty()) return;
  const std::string dump = std::move(gDumpFile);
  gDumpFile.clear();
  if (!os::PathExists(dump)) return;
  if (os::PathExists(gArchiveFile) || !IsFinishedArchiveFile(dump) || !os::RenameReplacing(dump, gArchiveFile)) {
    os::RemoveCacheFile(dump);
  }
}

}  // namespace corvid
