// The builder of the class-data cache: the launcher started again, detached,
// by a first start. It dumps that start's class list into a static archive
// through the VM's own invocation interface (no java command needed) and
// publishes it under its key's name in one step, or marks the key failed.
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "jvm/class_data_cache.h"
#include "jvm/class_data_files.h"
#include "os/cache_folder.h"
#include "os/child_process.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/file_lock.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/process.h"

namespace corvid {

using namespace cds;

namespace {

// Idle priority: IDLE_PRIORITY_CLASS, nice 19 on POSIX.
constexpr std::uint32_t kIdlePriority = 0x00000040;

using CreateVm = jint(JNICALL*)(JavaVM**, void**, void*);

// What the builder publishes once the VM has dumped, however the VM ends
// the process: Java 17 leaves through exit inside JNI_CreateJavaVM, Java 25
// returns from it.
struct Build {
  std::string temporary;  // the VM's output
  std::string classes;    // the builder's copy of the class list
  std::string archive;
  std::string base;       // the key's path without an extension
  std::string info;       // the KEY.info text
  std::string folder;
};
Build gBuild;
std::atomic<bool> gFinished{false};

void Finish(bool vmSucceeded) {
  if (gFinished.exchange(true)) return;
  os::RemoveCacheFile(gBuild.classes);
  const bool finished = vmSucceeded && IsFinishedArchiveFile(gBuild.temporary);
  if (finished) {
    os::FlushFileToDisk(gBuild.temporary);
    if (ReplaceFile(gBuild.base + ".info", gBuild.info) && os::RenameReplacing(gBuild.temporary, gBuild.archive)) {
      PruneCacheFolder(gBuild.folder, kClassDataCacheCapBytes, gBuild.archive);
      return;
    }
  }
  os::RemoveCacheFile(gBuild.temporary);
  os::RemoveCacheFile(gBuild.base + ".info");
  ReplaceFile(gBuild.base + ".failed", "reason=the VM could not dump the archive\n" + gBuild.info);
  PruneCacheFolder(gBuild.folder, kClassDataCacheCapBytes, "");
}

void FinishAtExit() { Finish(true); }

void JNICALL ExitHook(jint code) { Finish(code == 0); }

// The complete lines of the list: the start may still be writing it.
bool CopyCompleteLines(const std::string& from, const std::string& to) {
  std::string text;
  if (!os::ReadFileBytes(from, 64 * 1024 * 1024, text)) return false;
  const std::size_t end = text.rfind('\n');
  if (end == std::string::npos) return false;
  text.resize(end + 1);
  os::RemoveCacheFile(to);
  return WriteNewFile(to, text);
}

struct KeyFile {
  std::string key;
  std::uint64_t bytes = 0;
  std::uint64_t used = 0;
};

}  // namespace

void PruneCacheFolder(const std::string& folder, std::uint64_t capBytes, const std::string& keep) {
  const std::vector<std::string> names = ListCacheFiles(folder);
  const std::uint32_t self = os::CurrentProcessId();
  std::vector<std::string> gone;
  for (const std::string& name : names) {
    std::string key;
    std::string kind;
    const std::uint32_t pid = ProcessOf(name, key, kind);
    if (pid == 0 || pid == self || os::IsProcessRunning(pid)) continue;
    // An end mark of a start gone is its key's start to judge.
    if (kind == "using") continue;
    os::RemoveCacheFile(Join(folder, name));
  }
  std::vector<KeyFile> keys;
  for (const std::string& name : names) {
    if (!EndsWith(name, ".info") && !EndsWith(name, ".failed")) continue;
    const std::string key = name.substr(0, name.find('.'));
    const Record record = ReadRecord(Join(folder, name));
    bool stale = false;
    for (const std::string& path : FieldsOf(record, "check")) {
      if (!path.empty() && !os::PathExists(path)) stale = true;
    }
    if (stale) gone.push_back(key);
  }
  for (const std::string& key : gone) {
    const std::string base = Join(folder, key);
    if (base + ".jsa" == keep) continue;
    for (const char* tail : {".jsa", ".info", ".used", ".failed", ".dropped", ".lock"}) os::RemoveCacheFile(base + tail);
  }
  // The size cap, over what is left.
  std::uint64_t total = 0;
  for (const std::string& name : ListCacheFiles(folder)) {
    os::PathStamp stamp;
    if (!os::ReadPathStamp(Join(folder, name), stamp)) continue;
    total += stamp.size;
    if (!EndsWith(name, ".jsa")) continue;
    const std::string key = name.substr(0, name.size() - 4);
    os::PathStamp used;
    const std::uint64_t lastUse =
        os::ReadPathStamp(Join(folder, key + ".used"), used) ? std::max(used.time, stamp.time) : stamp.time;
    keys.push_back(KeyFile{key, stamp.size, lastUse});
  }
  std::sort(keys.begin(), keys.end(), [](const KeyFile& a, const KeyFile& b) { return a.used < b.used; });
  for (const KeyFile& file : keys) {
    if (total <= capBytes) break;
    const std::string base = Join(folder, file.key);
    if (base + ".jsa" == keep) continue;
    // A VM still mapping it keeps its copy (POSIX); on Windows the delete
    // fails then, and a later prune tries again.
    if (!os::RemoveCacheFile(base + ".jsa")) continue;
    total -= std::min(total, file.bytes);
    for (const char* tail : {".info", ".used", ".lock"}) os::RemoveCacheFile(base + tail);
  }
}

int RunClassDataBuilder(std::uint32_t parentProcessId, const std::string& requestPath) {
  os::SetPriorityClass(kIdlePriority);
  const Record request = ReadRecord(requestPath);
  os::RemoveCacheFile(requestPath);
  const std::string library = FieldOf(request, "library");
  const std::string archive = FieldOf(request, "archive");
  const std::string list = FieldOf(request, "list");
  const std::string feature = FieldOf(request, "feature");
  if (library.empty() || !EndsWith(archive, ".jsa") || list.empty() || feature.empty() ||
      feature.find_first_not_of("0123456789") != std::string::npos || feature.size() > 6) {
    return 1;
  }
  const bool parentEnded = os::WaitForProcessEnd(parentProcessId, BuilderWaitMs());

  const std::string base = archive.substr(0, archive.size() - 4);
  gBuild.folder = ParentOf(archive);
  // One builder per key at a time; the others leave at once.
  os::File lock = os::OpenLockFile(base + ".lock");
  if (!lock || !os::TryLockFile(lock, os::LockKind::Exclusive) || !os::IsFileAtPath(lock, base + ".lock") ||
      os::PathExists(archive) || os::PathExists(base + ".failed")) {
    if (parentEnded) os::RemoveCacheFile(list);
    return 0;
  }
  const std::string self = std::to_string(os::CurrentProcessId());
  gBuild.archive = archive;
  gBuild.base = base;
  gBuild.temporary = base + "." + self + ".tmp";
  gBuild.classes = base + "." + self + ".classes";
  for (const std::string& check : FieldsOf(request, "check")) gBuild.info += "check=" + check + "\n";
  const bool copied = CopyCompleteLines(list, gBuild.classes);
  if (parentEnded) os::RemoveCacheFile(list);
  if (!copied) return 0;  // nothing listed: the start ended before any class loaded

  const std::string directory = FieldOf(request, "directory");
  if (!directory.empty()) os::ChangeCurrentDirectory(directory);
  std::string reason;
  os::Library vm = os::LoadDynamicLibrary(library, reason);
  void* entry = vm == nullptr ? nullptr : os::FindLibrarySymbol(vm, "JNI_CreateJavaVM");
  if (entry == nullptr) {
    os::RemoveCacheFile(gBuild.classes);
    ReplaceFile(base + ".failed", "reason=the builder can't open the runtime " + library + "\n" + gBuild.info);
    return 1;
  }

  std::vector<std::string> texts = FieldsOf(request, "option");
  std::string classPath;
  for (const std::string& item : FieldsOf(request, "cp")) {
    if (!classPath.empty()) classPath += os::ClassPathSeparator();
    classPath += item;
  }
  texts.push_back("-Djava.class.path=" + classPath);
  texts.push_back("-Xshare:dump");
  texts.push_back("-XX:SharedClassListFile=" + gBuild.classes);
  texts.push_back("-XX:SharedArchiveFile=" + gBuild.temporary);
  if (std::stoul(feature) >= 24) texts.push_back("-XX:+AOTClassLinking");
  // A dump that crashes says so in the cache folder, never in the
  // application's folder, which is current here.
  texts.push_back("-XX:ErrorFile=" + base + "." + self + ".crash");
  texts.push_back("-XX:-CreateCoredumpOnCrash");
  std::vector<JavaVMOption> options;
  for (std::string& text : texts) options.push_back(JavaVMOption{&text[0], nullptr});
  options.push_back(JavaVMOption{const_cast<char*>("exit"), reinterpret_cast<void*>(&ExitHook)});

  std::atexit(FinishAtExit);
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_2;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* created = nullptr;
  void* env = nullptr;
  const jint result = reinterpret_cast<CreateVm>(entry)(&created, &env, &args);
  // The archive is written once the VM exists; the application's main must
  // never run here, and the VM is left as it is.
  Finish(result == JNI_OK);
  std::_Exit(0);
}

}  // namespace corvid
