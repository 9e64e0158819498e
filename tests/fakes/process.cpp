#include "os/process.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_os.h"

namespace os {
void ReserveStandardStreams() { ++fake::Get().standardStreamReservations; }
bool ReadCurrentDirectory(std::string& directory) {
  auto& s = fake::Get();
  if (s.currentDirectoryFails) {
    s.lastError = kErrorAccessDenied;
    return false;
  }
  directory = s.currentDirectory;
  return true;
}
bool ChangeCurrentDirectory(const std::string& directory) {
  auto& s = fake::Get();
  if (fake::FindFolder(directory) == nullptr) {
    s.lastError = kErrorFileNotFound;
    return false;
  }
  s.currentDirectory = directory;
  s.directoryChanges.push_back(directory);
  return true;
}
bool GetModulePath(std::string& path) {
  auto& s = fake::Get();
  if (s.modulePathFails) {
    s.lastError = kErrorInsufficientBuffer;
    return false;
  }
  path = s.modulePath;
  return true;
}
char PathSeparator() { return fake::Get().pathSeparator; }
void SetPriorityClass(std::uint32_t priorityClass) { fake::Get().priorityCalls.push_back(priorityClass); }
std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
  const auto& env = fake::Get().environment;
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}
std::uint32_t CurrentProcessId() { return fake::Get().processId; }
void ExitProcess(int code) { throw fake::ExitCalled{code}; }
void AbortProcess() { throw fake::AbortCalled{}; }
}  // namespace os
