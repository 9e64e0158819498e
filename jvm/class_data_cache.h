// The class-data cache: a static archive of the application's classes kept
// per user. The application's own run never dumps: a start without an
// archive only has the VM list the classes it loads, and a detached builder
// (this launcher in its builder mode, at low priority, its output
// discarded) makes the archive from that list afterwards. Later starts map
// it with auto sharing, so an archive the VM refuses means a normal start.
// Whatever the options or the runtime make impossible, the cache adds
// nothing; CORVID_DEBUG shows one line saying what was done and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jvm/runtime_search.h"

namespace corvid {

// The switch of the builder's command line: SWITCH PARENT-PID REQUEST-FILE.
constexpr const char* kClassDataBuilderSwitch = "-cvbuildclassdata";
// An operator's switch: "0" turns the cache off without repacking.
constexpr const char* kClassDataCacheVariable = "CORVID_CLASS_DATA_CACHE";
// The whole cache folder is kept within this size, least recently used
// archives going first.
constexpr std::uint64_t kClassDataCacheCapBytes = 512ULL * 1024 * 1024;

// The runtime the VM options are for.
struct CacheRuntime {
  std::string library;        // the VM library's path
  std::uint32_t feature = 0;  // its feature release; 0 when unknown
};

// What the cache adds to one start. The class path to hand the VM is
// classPath (equal to the configured entries unless a folder holding only
// jars was moved behind them); before goes ahead of the configured
// options (log settings a user's own -Xlog overrides), after behind them.
struct CacheOptions {
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<std::string> classPath;
};

// The cache's options for one start: the class path entries as the VM gets
// them, the module path entries, the VM options (no class path among them)
// and the runtime. Empty before and after, classPath as given, whenever the
// cache adds nothing.
CacheOptions PlanClassDataCache(const std::vector<std::string>& classPath, const std::vector<std::string>& modulePath,
                                const std::vector<std::string>& vmOptions, const CacheRuntime& runtime);

// Why the options or the environment's option texts make an archive
// impossible ("" when nothing does): an agent, a module limit, sharing
// turned off or chosen by the user.
std::string OptionRefusal(const std::vector<std::string>& vmOptions, const std::vector<std::string>& environmentOptions);

// The VM options an archive's layout depends on, in their order: the
// collector, compressed pointers, object alignment and header form, and a
// heap too large for compressed pointers. Two starts that differ in
// anything else share an archive.
std::vector<std::string> LayoutOptions(const std::vector<std::string>& vmOptions);

// The application's options the builder's dumping VM gets: those the
// dump refuses or that would act outside it (logging to the user's files,
// flight recordings, remote management, the application's own properties)
// are dropped; the module options stay.
std::vector<std::string> BuilderOptions(const std::vector<std::string>& vmOptions);

// The class path archived: folders that hold only .jar and .zip files, all
// of them on the class path, moved behind the other entries (the VM
// archives no class path with a non-empty folder, but accepts one after the
// archived entries); the dump gets archived without its last moved
// entries. False, reason set, when a folder holds anything else.
bool ArchivableClassPath(const std::vector<std::string>& classPath, std::vector<std::string>& archived,
                         std::size_t& moved, std::string& reason);

// 16 hexadecimal digits of the 64-bit FNV-1a hash of text.
std::string HashText(std::string_view text);

// Whether a file of size bytes that begins with head is an archive the VM
// finished: HotSpot writes the header, magic number first, only after
// every region, so a dump cut short has no magic at the start.
bool IsFinishedArchive(std::string_view head, std::uint64_t size);

// Takes away the end mark of a start that mapped an archive: the start
// ended normally. Called when the process exits (registered with atexit),
// and from the VM's exit hook where the VM's own exit would not run this
// executable's exit handlers (Windows, whose VM has a C runtime of its own).
// Does nothing when the start mapped no archive, or a second time.
void EndClassDataCacheStart();
bool ClassDataCacheMapped();

// The feature release of the runtime whose VM library is library: its
// home's release file, else learnt (the version the runtime search
// learnt); 0 when unknown.
std::uint32_t RuntimeFeatureVersion(const std::string& library, const std::string& learnt);
inline std::uint32_t RuntimeFeatureVersion(const FoundRuntime& runtime) {
  return RuntimeFeatureVersion(runtime.Library, runtime.Version);
}

// The options of the start that maps archive on a VM of this feature
// release (the log settings come first, before the configured options).
CacheOptions MappingOptions(const std::string& archive, std::uint32_t feature);

// Keeps the cache folder bounded: removes the files of processes that have
// ended, archives whose executable, runtime or class path entries are gone,
// then the least recently used archives until the folder holds at most
// capBytes. keep names an archive never removed for size.
void PruneCacheFolder(const std::string& folder, std::uint64_t capBytes, const std::string& keep);

// The builder: waits for the start that asked for it, then dumps its class
// list into an archive and publishes it. Returns the builder's exit code.
int RunClassDataBuilder(std::uint32_t parentProcessId, const std::string& requestPath);

}  // namespace corvid
