#include "os/pipes.h"

#include <cstring>

#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_pipes.h"

namespace fake {
namespace {
PipeState gPipes;
ResetHook gReset([] { gPipes = PipeState(); });
}  // namespace
PipeState& Pipes() { return gPipes; }
}  // namespace fake

namespace os {

std::string CapturePipeName(std::uint32_t processId, const std::string& unique) {
  return "\\\\.\\pipe\\" + std::to_string(processId) + "-" + unique;
}

PipeHandle CreateCapturePipeServer(const std::string& name) {
  auto& p = fake::Pipes();
  if (p.createError != 0) {
    fake::Get().lastError = p.createError;
    return nullptr;
  }
  p.created.push_back(name);
  return reinterpret_cast<PipeHandle>(0x91fe);
}

bool ReadPipe(PipeHandle, char* buffer, std::size_t size, std::size_t& read) {
  auto& p = fake::Pipes();
  read = 0;
  p.readSizes.push_back(size);
  if (p.reads.empty() || !p.reads.front().has_value()) {
    if (!p.reads.empty()) p.reads.pop_front();
    fake::Get().lastError = p.readError;
    return false;
  }
  std::string& chunk = *p.reads.front();
  read = chunk.size() < size ? chunk.size() : size;
  std::memcpy(buffer, chunk.data(), read);
  chunk.erase(0, read);
  if (chunk.empty()) p.reads.pop_front();
  return true;
}

bool ReadPipeClientProcessId(PipeHandle, std::uint32_t& processId) {
  auto& p = fake::Pipes();
  ++p.clientQueries;
  if (!p.clientProcessId.has_value()) {
    fake::Get().lastError = p.clientError;
    return false;
  }
  processId = *p.clientProcessId != 0 ? *p.clientProcessId : fake::Get().processId;
  return true;
}

void FlushPipe(PipeHandle) { fake::Pipes().calls.push_back("flush"); }
void ClosePipe(PipeHandle) { fake::Pipes().calls.push_back("close"); }
void ReleasePipe(PipeHandle) { fake::Pipes().calls.push_back("release"); }

}  // namespace os
