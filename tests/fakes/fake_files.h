// The fake disk behind the file operations of os/files.h and the fake
// child processes of os/child_process.h. Reset with fake::Reset().
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/child_process.h"

namespace fake {

struct DiskFile {
  std::string data;
  std::uint64_t lastWriteTime = 0;
  bool heldOpen = false;  // another process has it open without sharing
  int creations = 0;      // times a file was created for this path (and renamed onto it)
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

  // Child processes.
  std::vector<os::ChildCommand> started;
  bool startFails = false;
  // The parent's end seen by the waiting child: files it still holds are
  // released when the wait returns.
  std::set<std::string> releasedAfterWait;
};

Disk& GetDisk();

}  // namespace fake
