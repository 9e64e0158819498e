// The fake machine's one disk: the files, folders and links that every fake
// of files, directories, listings, file reading, INI files, the current
// directory and child processes reads, so that they agree as on a real
// system. Reset with fake::Reset().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/child_process.h"
#include "os/directory.h"
#include "os/error.h"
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

struct DiskFolder {
  // The names a listing gives, in its order ("." and ".." where listed).
  // Kept in step by every change of the disk; a test may set it to show
  // another order. A name that no longer exists is not listed.
  std::vector<std::string> listing = {".", ".."};
  os::ErrorCode openError = 0;  // when set, a listing fails to start with it
  os::ErrorCode nextError = 0;  // when set, a listing fails with it after the entries
  os::FileIdentity identity{};  // zero: made from the path
};

// A file this process has open.
struct OpenFile {
  std::string path;
  bool forWriting = false;
  std::uint64_t identity = 0;
  int lock = 0;  // 0 none, 1 shared, 2 exclusive
  bool lockFile = false;
  std::size_t readOffset = 0;  // where the next ReadFromFile starts
};

// INI values of a file: section -> key -> value.
using IniValues = std::map<std::string, std::map<std::string, std::string>>;

struct Disk {
  std::map<std::string, DiskFile> files;
  // Folders that exist; a file can only be created in one of them.
  std::map<std::string, DiskFolder> directories = {
      {".", {}}, {"C:\\app", {}}, {"C:\\start", {}}, {"C:\\Temp", {}}, {"C:\\work", {}}};
  // Links followed by ResolveFileLinks: path -> where it really leads.
  std::map<std::string, std::string> links;
  // What the profile functions read from a file, by the file's path; read
  // only while the file exists.
  std::map<std::string, IniValues> ini;
  std::optional<std::string> temporaryDirectory = std::string("C:\\Temp\\");

  // Failures by path.
  std::set<std::string> sizeFails, timeReadFails, createFails, writeFails, shortWrites, timeSetFails, readFails;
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

  // The files this process has open, by handle.
  std::map<std::intptr_t, OpenFile> open;
  std::intptr_t nextHandle = 100;
  // os/cache_folder.h: the user's cache folder (none: refused), the
  // processes that run, and the free space of every volume.
  std::optional<std::string> cacheFolder;
  std::set<std::uint32_t> runningProcesses;
  std::uint64_t freeBytes = 1ULL << 40;
};

Disk& GetDisk();

// Arranging the disk as a test needs it, as files an installer left there:
// missing parent folders are made on the way.
DiskFile& PutFile(const std::string& path, const std::string& data = std::string());
DiskFolder& MakeFolders(const std::string& path);
// The folder with exactly these entries in this listing order; entries that
// are missing are made (an empty file, or a folder where isDirectory).
DiskFolder& ListFolder(const std::string& path, const std::vector<os::DirectoryEntry>& entries);
// A value of the INI file at path; the file is made when missing.
void PutIniValue(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// What the fakes share: a folder's key (a trailing separator read as none,
// as the systems do); the folder at path, null when there is none.
std::string FolderKey(std::string path);
DiskFolder* FindFolder(const std::string& path);
// The folder that holds path: "." for a bare name.
std::string ParentOf(const std::string& path);
// Records a new name in its folder's listing, or drops a removed one.
void NoteInListing(const std::string& path);
void DropFromListing(const std::string& path);
// The entries a listing of the folder gives now, in order.
std::vector<os::DirectoryEntry> ListingOf(const std::string& folderPath, const DiskFolder& folder);

// The open file behind a handle; null when it is not open.
OpenFile* FindOpenFile(const os::File& file);
os::File OpenOnDisk(const std::string& path, bool forWriting, bool lockFile);
// True when another handle of this process holds a lock on the same file
// that a lock of this kind would conflict with (flock and LockFileEx both
// set handles of one process against each other).
bool OtherHandleConflicts(const OpenFile& self, bool exclusive);

}  // namespace fake
