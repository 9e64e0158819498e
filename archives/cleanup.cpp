#include <atomic>
#include <string>

#include "archives/archives.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/packaged_table.h"
#include "os/child_process.h"
#include "os/file_lock.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/resources.h"
#include "os/threads.h"

namespace corvid {

namespace {

// A cleanup child holds its exclusive lock only while it deletes a few
// files, so a start that meets it waits at most about a second.
constexpr int kShareRounds = 50;
constexpr std::uint32_t kShareRetryMs = 20;

// Lets the test suites shorten the child's wait; it can never lengthen it.
constexpr const char* kTestWaitVariable = "CORVID_TEST_ONLY_CLEANUP_WAIT_MS";

std::string LockPathIn(const std::string& extractDir) {
  return os::JoinPath(extractDir, kExtractLockName);
}

std::uint32_t CleanupWaitMs() {
  const auto text = os::ReadEnvironmentVariable(kTestWaitVariable);
  if (!text || text->empty() || text->size() > 5 || text->find_first_not_of("0123456789") != std::string::npos) {
    return kCleanupWaitMs;
  }
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(*text));
  return value < kCleanupWaitMs ? value : kCleanupWaitMs;
}

// Held until the process ends, never closed: the shared lock must outlive
// the VM, whose non-daemon threads may run after the launcher's own code.
os::File& HeldShare() {
  static os::File* held = new os::File();
  return *held;
}

// Deletes the packaged files of a folder of modes 1 and 2, and the folder,
// only while no instance shares its lock file.
void RemoveLockedFolder(const PackagedTable& table, const std::string& extractDir) {
  const std::string lockPath = LockPathIn(extractDir);
  os::File lock = os::OpenLockFile(lockPath);
  if (!lock) return;  // the folder is gone, or is not ours to lock
  if (!os::TryLockFile(lock, os::LockKind::Exclusive)) return;  // an instance still runs from it
  // Another child may have removed this lock file meanwhile; a file at its
  // path now belongs to an instance that started since.
  if (!os::IsFileAtPath(lock, lockPath)) return;
  for (const PackagedEntry& entry : table.entries) {
    os::RemoveFile(os::JoinPath(extractDir, entry.name));  // another child may have been first
  }
  os::RemoveFile(os::JoinPath(extractDir, kExtractionRecordName));
  // Last, and still exclusive: an instance that opened it meanwhile sees it
  // gone once it gets its lock, and starts over with a new one.
  os::RemoveFile(lockPath);
  lock.Reset();
  os::RemoveEmptyDirectory(extractDir);  // fails if an instance has started meanwhile
}

}  // namespace

bool ShareExtractDir(const std::string& extractDir) {
  const std::string lockPath = LockPathIn(extractDir);
  for (int round = 0; round < kShareRounds; ++round) {
    if (round > 0) {
      os::SleepMilliseconds(kShareRetryMs);
      os::MakeDirectory(extractDir);  // a cleanup child may just have removed it
    }
    os::File lock = os::OpenLockFile(lockPath);
    if (!lock || !os::TryLockFile(lock, os::LockKind::Shared)) continue;
    // Locked a file that a child removed before letting go: not a lock on
    // this folder.
    if (!os::IsFileAtPath(lock, lockPath)) continue;
    HeldShare() = std::move(lock);
    return true;
  }
  return false;
}

namespace {

std::atomic<bool>& CleanupStarted() {
  static std::atomic<bool> started{false};
  return started;
}

}  // namespace

void ResetCleanupStart() { CleanupStarted() = false; }

void SpawnCleanup() {
  // Every end of a main call asks for the child (under a service the stop
  // call's and the main call's, on two threads, and the exit hook's): the
  // first one starts it, so one child waits for this process. A start made
  // while the process is ending could be cut off and leave a child behind.
  if (CleanupStarted().exchange(true)) return;
  std::string path;
  if (!os::GetModulePath(path)) {
    ReportInternalError(rc::kCleanupChildStart, "this program");
    return;
  }
  const std::string processId = std::to_string(os::CurrentProcessId());
  os::ChildCommand command;
  command.program = os::OwnImageProgram(path);
  command.commandLine = "\"" + path + "\" " + kCleanupChildSwitch + " " + processId;
  command.arguments = {path, kCleanupChildSwitch, processId};
  if (!os::StartDetachedProcess(command)) ReportInternalError(rc::kCleanupChildStart, path.c_str());
}

void RemoveExtractedFilesChild(std::uint32_t parentProcessId) {
  // A parent still running after the wait has threads that may still load
  // classes: its files stay, for the child of a later instance.
  if (!os::WaitForProcessEnd(parentProcessId, CleanupWaitMs())) return;

  const std::int32_t mode = ParseInteger(LoadSlotText(kSlotExtractDirMode));
  const auto resource = os::FindDataResource(kPackagedFileTableId);
  if (!resource || resource->size <= 1) return;
  // Entries past a damaged one were never written; the good ones may have been.
  const PackagedTable table = ParseOwnPackagedTable(resource->data, resource->size);

  // The relative folders of modes 0 and 1 were relative to the executable's
  // folder, whatever the child's current directory is.
  std::string base;
  if (mode == 0 || mode == 1) {
    if (!os::ReadExecutableFolder(base)) return;
  }
  std::string extractDir;
  const std::string mainClassText = LoadSlotText(kSlotMainClass);
  if (!DetermineExtractDir(mode, base, mainClassText, extractDir)) {
    ReportInternalError(LoadSlotText(kSlotMsgAccessError), ExtractDirFailure(mainClassText));
    return;
  }
  if (mode != 0) {
    RemoveLockedFolder(table, extractDir);
    return;
  }
  // The executable's own folder has no lock file of ours, and an entry named
  // like the executable was never written there: that file is the launcher.
  for (const PackagedEntry& entry : table.entries) {
    if (NamesOwnExecutable(entry.name)) continue;
    os::RemoveFile(os::JoinPath(extractDir, entry.name));
  }
  os::RemoveFile(os::JoinPath(extractDir, kExtractionRecordName));
  os::RemoveEmptyDirectory(extractDir);  // fails while other files remain, always in mode 0
}

}  // namespace corvid
