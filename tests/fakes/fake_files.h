// The fake disk behind the file operations of os/files.h and the fake
// child processes of os/child_process.h. Reset with fake::Reset().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/child_process.h"
#include "os/files.h"

namespace fake {

struct DiskFile {
  std::string data;
  std::uint64_t lastWriteTime = 0;
  bool heldOpen = false;  // another process has it open without sharing
  int creations = 0;      // times a file was created for this path (and renamed onto it)
  // Locks other processes hold on it (os/file_lock.h).
  int sharedLocksOfOthers = 0;
  bool exclusiveLockOfOther = false;
  // Tells a file from the one that replaced it at the same path.
  std::uint64_t identity = 0;
};

// A file this process has open.
struct OpenFile {
  std::string path;
  bool forWriting = false;
  std::uint64_t identity = 0;
  int lock = 0;  // 0 none, 1 shared, 2 exclusive
  bool lockFile = false;
};

struct Disk {
  std::map<std::string, DiskFile> files;
  // Folders that exist; a file can only be created in one of them.
  std::set<std::string> directories = {".", "C:\\app", "C:\\Temp"};
  std::optional<std::string> temporaryDirectory = std::string("C:\\Temp\\");

  // Failures by path.
  std::set<std::string> sizeFails, timeReadFails, createFails, writeFails, shortWrites, timeSetFails;
  // Targets a rename can't replace (as a file of another user in a sticky folder).
  std::set<std::string> renameFails;

  // Every operation that changes the disk or waits, in order: "mkdir P",
  // "create P", "settime P", "rename FROM TO", "delete P", "rmdir P",
  // "wait PID MS", "start LINE".
  std::vector<std::string> journal;
  int openHandles = 0;
  // Lock files open; an instance holds its own until the process ends.
  int openLockFiles = 0;

  // Child processes.
  std::vector<os::ChildCommand> started;
  bool startFails = false;
  // The parent's end seen by the waiting child: files it still holds are
  // released when the wait returns.
  std::set<std::string> releasedAfterWait;
  // The parent outlives the child's wait.
  bool parentOutlivesWait = false;
  // What OwnImageProgram gives; the module path when empty.
  std::string ownImageProgram;
  // Called before each lock attempt with the lock file's path: lets a test
  // play another process that acts in between.
  std::function<void(const std::string&)> beforeLock;
  std::uint64_t nextIdentity = 1;
  // os/cache_folder.h: the user's cache folder (none: refused), the
  // processes that run, and the free space of every volume.
  std::optional<std::string> cacheFolder;
  std::set<std::uint32_t> runningProcesses;
  std::uint64_t freeBytes = 1ULL << 40;
};

Disk& GetDisk();
// The open file behind a handle; null when it is not open.
OpenFile* FindOpenFile(const os::File& file);
os::File OpenOnDisk(const std::string& path, bool forWriting, bool lockFile);
// True when another handle of this process holds a lock on the same file
// that a lock of this kind would conflict with (flock and LockFileEx both
// set handles of one process against each other).
bool OtherHandleConflicts(const OpenFile& self, bool exclusive);

}  // namespace fake
