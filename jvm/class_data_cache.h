// The class-data cache: an archive of the application's classes kept per
// user, made by the VM on a first start and mapped by the later ones. It
// may only ever make a start faster: whatever goes wrong (an archive the VM
// would refuse, no cache folder, a full disk, several first starts at once)
// leaves the options as they were, and nothing is reported unless
// CORVID_DEBUG asks for one line on what was done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jvm/runtime_search.h"

namespace corvid {

// How the VM of a feature release keeps an archive.
enum class CacheForm {
  Off,         // unknown version or before 13: no archive
  DumpAtExit,  // 13 to 18: -XX:ArchiveClassesAtExit, then -XX:SharedArchiveFile
  AutoCreate,  // 19 to 24: -XX:SharedArchiveFile with -XX:+AutoCreateSharedArchive
  AotCache,    // 25 on: -XX:AOTCacheOutput, then -XX:AOTCache
};

CacheForm CacheFormForFeature(std::uint32_t feature);

// The first option that already decides how the VM shares classes; "" when
// none does, so the cache may add its own.
std::string SharingModeOption(const std::vector<std::string>& options);

// 16 hexadecimal digits of the 64-bit FNV-1a hash of text.
std::string HashText(std::string_view text);

// Whether a file of size bytes that begins with head is an archive the VM
// finished: HotSpot writes the header, magic number first, only after
// every region, so a dump cut short has no magic at the start.
bool IsFinishedArchive(std::string_view head, std::uint64_t size);

// The feature release of runtime: its home's release file (found from
// the VM library's folder up), else the version the runtime search learnt;
// 0 when unknown.
std::uint32_t RuntimeFeatureVersion(const FoundRuntime& runtime);

// Appends the options of the cache to the VM's options (ClassDataCache
// set, the form of the runtime's version) for the class path's entries.
void AddClassDataCacheOptions(std::vector<std::string>& options, const std::vector<std::string>& classPath,
                              const FoundRuntime& runtime);

// After DestroyJavaVM has returned, the archive this process had the VM
// write is complete: it takes its final name. A start that ends through
// System.exit never gets here; a later start finishes the rename then.
void FinishClassDataCache();

}  // namespace corvid
