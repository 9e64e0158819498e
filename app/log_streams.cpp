#include "app/log_streams.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/log_rotation.h"
#include "app/streams.h"
#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "os/directory.h"
#include "os/log_output.h"
#include "os/pipes.h"
#include "os/process.h"
#include "os/random.h"
#include "os/threads.h"

namespace corvid {

namespace {

constexpr std::int32_t kLogFileMode = 1;
constexpr std::size_t kReadBytes = 64 * 1024;
// A writer with nothing to read looks at what waits (a full disk) this often.
constexpr std::uint32_t kIdleMs = 1000;
constexpr std::uint32_t kFailedReadPauseMs = 100;
// At the end the pipes are drained of what they hold; output that keeps
// coming from threads still running is not waited for beyond this.
constexpr std::size_t kDrainLimitBytes = 16u << 20;
constexpr std::size_t kPipeRandomBytes = 16;

struct LogStream {
  LogStream(std::string file, std::string path)
      : configured(std::move(file)), log(std::move(path), ConfiguredLogRotation(), nullptr) {}
  std::string configured;  // the file as configured, for reports
  RotatingLog log;
  os::LogPipeOwner pipe;
  std::string pipeName;
  os::Thread writer;
  std::atomic<bool> finishing{false};
  bool running = false;
};

// Process-wide and never freed: a writer may still run while the process
// ends. The lock keeps two ends (the exit hook and the main thread) from
// draining at once, and the second waits for the first.
std::vector<std::unique_ptr<LogStream>>& Streams() {
  static auto* streams = new std::vector<std::unique_ptr<LogStream>>;
  return *streams;
}
os::Lock& FinishLock() {
  static auto* lock = new os::Lock;
  return *lock;
}

void WriterThread(void* parameter) {
  auto* stream = static_cast<LogStream*>(parameter);
  std::vector<char> buffer(kReadBytes);
  std::size_t drained = 0;
  bool readFailureReported = false;
  for (;;) {
    const bool finishing = stream->finishing.load();
    std::size_t read = 0;
    const os::LogPipeRead result =
        os::ReadLogPipe(stream->pipe.Get(), buffer.data(), buffer.size(), finishing ? 0 : kIdleMs, read);
    if (result == os::LogPipeRead::Data) {
      stream->log.Write(buffer.data(), read);
      if (finishing && (drained += read) >= kDrainLimitBytes) break;
    } else if (result == os::LogPipeRead::Idle) {
      if (finishing) break;
      stream->log.Retry();
    } else if (result == os::LogPipeRead::Ended) {
      break;  // the application closed the stream
    } else {
      // Reading goes on: a writer nobody reads would wait for good.
      if (finishing) break;
      if (!readFailureReported) {
        readFailureReported = true;
        ReportInternalError(rc::kLogPipe, stream->configured.c_str());
      }
      os::SleepMilliseconds(kFailedReadPauseMs);
    }
  }
  stream->log.Close();
}

std::string RandomHex() {
  unsigned char random[kPipeRandomBytes] = {};
  if (!os::ReadRandomBytes(random, sizeof random)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : random) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

// The stream's file opened (an earlier run's file moved to NAME.1) and its
// pipe made. Null after a report; fileFailed tells a file that can't be
// opened (the run ends) from a pipe that can't be made (plain files).
std::unique_ptr<LogStream> MakeLogStream(const std::string& file, bool& fileFailed) {
  std::string path;
  if (!os::MakeAbsolutePath(file, path)) path = file;
  auto stream = std::make_unique<LogStream>(file, path);
  if (!stream->log.Open()) {
    ReportInternalError(gConfig.MsgAccessError, file.c_str());
    fileFailed = true;
    return nullptr;
  }
  const std::string unique = RandomHex();
  if (!unique.empty()) {
    stream->pipeName = os::CapturePipeName(os::CurrentProcessId(), unique);
    stream->pipe.Reset(os::CreateLogPipe(stream->pipeName));
  }
  if (!stream->pipe) {
    ReportInternalError(rc::kLogPipe, file.c_str());
    stream->log.Close();
    return nullptr;
  }
  return stream;
}

bool StartWriter(LogStream* stream) {
  if (!os::StartThread(WriterThread, stream, &stream->writer)) {
    ReportInternalError(rc::kLogPipe, stream->configured.c_str());
    return false;
  }
  stream->running = true;
  return true;
}

void JNICALL ConsoleExitHook(jint code) {
  FinishLogStreams();
  os::ExitProcess(code);
}

void JNICALL ConsoleAbortHook() {
  FinishLogStreams();
  os::AbortProcess();
}

template <typename Function>
void* HookAddress(Function function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

bool LogStreamsRotate() {
  return ConfiguredLogRotation().On() && (gConfig.StdOutMode == kLogFileMode || gConfig.StdErrMode == kLogFileMode);
}

bool RedirectToRotatingLogs(JNIEnv* env) {
  const bool out = gConfig.StdOutMode == kLogFileMode;
  const bool err = gConfig.StdErrMode == kLogFileMode;
  // One stream for one target, as with the plain files.
  const bool shared = out && err && gConfig.StdOutFile == gConfig.StdErrFile;
  bool fileFailed = false;
  std::unique_ptr<LogStream> outStream = out ? MakeLogStream(gConfig.StdOutFile, fileFailed) : nullptr;
  std::unique_ptr<LogStream> errStream;
  if (err && !shared && !fileFailed && (!out || outStream != nullptr)) {
    errStream = MakeLogStream(gConfig.StdErrFile, fileFailed);
  }
  const bool complete = (!out || outStream != nullptr) && (!err || shared || errStream != nullptr);
  if (!complete) {
    for (const std::unique_ptr<LogStream>* stream : {&outStream, &errStream}) {
      if (*stream == nullptr) continue;
      (*stream)->log.Close();
      (*stream)->pipe.Reset();
    }
    if (fileFailed) return false;
    // No pipe: the streams still reach their files, unrotated.
    return RedirectStandardStreams(env, out ? gConfig.StdOutFile.c_str() : nullptr, out ? "setOut" : nullptr,
                                   err ? gConfig.StdErrFile.c_str() : nullptr, err ? "setErr" : nullptr);
  }
  const char* outTarget = out ? outStream->pipeName.c_str() : nullptr;
  const char* errTarget = err ? (shared ? outTarget : errStream->pipeName.c_str()) : nullptr;
  const bool redirected =
      RedirectStandardStreams(env, outTarget, out ? "setOut" : nullptr, errTarget, err ? "setErr" : nullptr);
  bool ok = redirected;
  for (std::unique_ptr<LogStream>* owned : {&outStream, &errStream}) {
    if (*owned == nullptr) continue;
    LogStream* stream = owned->get();
    Streams().push_back(std::move(*owned));
    if (redirected && !os::LogPipeClientIsThisProcess(stream->pipe.Get())) {
      ReportInternalError(rc::kLogPipe, stream->configured.c_str());
      ok = false;
    }
    // Started even after a failure: whatever reached the pipe is drained.
    if (!StartWriter(stream)) ok = false;
  }
  return ok;
}

void FinishLogStreams() {
  os::LockGuard guard(FinishLock());
  for (const std::unique_ptr<LogStream>& stream : Streams()) {
    if (!stream->running) continue;
    stream->finishing = true;
    os::WakeLogPipe(stream->pipe.Get());
    os::WaitForThread(stream->writer.Get());
    stream->running = false;
  }
}

void ResetLogStreams() { Streams().clear(); }

ServiceDifferences ConsoleRunDifferences() {
  ServiceDifferences differences;
  if (LogStreamsRotate()) {
    differences.HookOptions = {{"abort", HookAddress(ConsoleAbortHook)}, {"exit", HookAddress(ConsoleExitHook)}};
  }
  return differences;
}

}  // namespace corvid
