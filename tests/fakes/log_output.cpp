#include "os/log_output.h"

#include <cstring>

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_log_output.h"
#include "tests/fakes/fake_os.h"

namespace fake {
namespace {
LogOutputState gLogOutput;
ResetHook gReset([] { gLogOutput = LogOutputState(); });
}  // namespace
LogOutputState& LogOutput() { return gLogOutput; }
}  // namespace fake

namespace os {

LogPipe CreateLogPipe(const std::string& name) {
  auto& state = fake::LogOutput();
  if (state.createError != 0) {
    fake::Get().lastError = state.createError;
    return nullptr;
  }
  state.created.push_back(name);
  return reinterpret_cast<LogPipe>(static_cast<std::uintptr_t>(0x1000 + state.created.size()));
}

bool LogPipeClientIsThisProcess(LogPipe) {
  if (fake::LogOutput().clientIsThisProcess) return true;
  fake::Get().lastError = kErrorAccessDenied;
  return false;
}

LogPipeRead ReadLogPipe(LogPipe, char* buffer, std::size_t size, std::uint32_t timeoutMs, std::size_t& read) {
  auto& state = fake::LogOutput();
  read = 0;
  state.readTimeouts.push_back(timeoutMs);
  if (state.reads.empty()) return LogPipeRead::Ended;
  std::string& chunk = state.reads.front();
  if (chunk.empty()) {
    state.reads.pop_front();
    return LogPipeRead::Idle;
  }
  read = chunk.size() < size ? chunk.size() : size;
  std::memcpy(buffer, chunk.data(), read);
  chunk.erase(0, read);
  if (chunk.empty()) state.reads.pop_front();
  return LogPipeRead::Data;
}

void WakeLogPipe(LogPipe) { ++fake::LogOutput().wakes; }

void ReleaseLogPipe(LogPipe pipe) {
  if (pipe != nullptr) ++fake::LogOutput().released;
}

File OpenLogFileForAppend(const std::string& path, std::uint64_t& size) {
  fake::Disk& disk = fake::GetDisk();
  size = 0;
  if (fake::FindFolder(path) != nullptr) {
    fake::Get().lastError = kErrorAccessDenied;
    return File();
  }
  if (disk.files.count(path) == 0) {
    if (disk.createFails.count(path) != 0) {
      fake::Get().lastError = kErrorAccessDenied;
      return File();
    }
    if (fake::FindFolder(fake::ParentOf(path)) == nullptr) {
      fake::Get().lastError = kErrorPathNotFound;
      return File();
    }
    fake::DiskFile& file = disk.files[path];
    file.identity = disk.nextIdentity++;
    ++file.creations;
    fake::NoteInListing(path);
    disk.journal.push_back("create " + path);
  }
  size = disk.files[path].data.size();
  return fake::OpenOnDisk(path, true, false);
}

std::int64_t ReadLocalClockSeconds() { return fake::LogOutput().localSeconds; }

bool TryMarkLogFileAlone(const File& file) {
  const fake::OpenFile* open = fake::FindOpenFile(file);
  if (open == nullptr) return false;
  const auto it = fake::GetDisk().files.find(open->path);
  // The locks that the test gives to other processes stand for their marks.
  return it == fake::GetDisk().files.end() || it->second.identity != open->identity ||
         (it->second.sharedLocksOfOthers == 0 && !it->second.exclusiveLockOfOther);
}

void MarkLogFileInUse(const File&) {}

}  // namespace os
