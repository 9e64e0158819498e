#include "os/child_process.h"

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace os {

bool StartDetachedProcess(const ChildCommand& command) {
  fake::Disk& disk = fake::GetDisk();
  disk.journal.push_back("start " + command.commandLine);
  if (disk.startFails) {
    fake::Get().lastError = kErrorFileNotFound;
    return false;
  }
  disk.started.push_back(command);
  return true;
}

bool WaitForProcessEnd(std::uint32_t processId, std::uint32_t timeoutMs) {
  fake::Disk& disk = fake::GetDisk();
  disk.journal.push_back("wait " + std::to_string(processId) + " " + std::to_string(timeoutMs));
  for (const std::string& path : disk.releasedAfterWait) {
    const auto it = disk.files.find(path);
    if (it != disk.files.end()) it->second.heldOpen = false;
  }
  return !disk.parentOutlivesWait;
}

std::string OwnImageProgram(const std::string& modulePath) {
  const fake::Disk& disk = fake::GetDisk();
  return disk.ownImageProgram.empty() ? modulePath : disk.ownImageProgram;
}

}  // namespace os
