// The launcher's fixed texts and ids that no slot holds: the event ids of
// its message table and the internal-error codes. corvid-pack needs none.
#pragma once

#include <cstdint>

namespace corvid {

// Event ids of the launcher's message table.
constexpr std::uint32_t kEventIdInfo = 0x40000001;
constexpr std::uint32_t kEventIdError = 0xC0000002;

// The watchdog found no progress for ServiceWatchdogSeconds (the argument)
// and ends the process, so that the service manager's recovery starts it
// again; a thread dump goes to the application's standard error first.
constexpr const char* kWatchdogAlarm = "No progress for %s seconds: the application ends after a thread dump.";

// Internal-error codes: the whole format of a failure that has no message
// slot. They are texts; the digit counts differ on purpose.
namespace rc {
constexpr const char* kListDirectoryStart = "Internal error RC000001";
constexpr const char* kListDirectoryNext = "Internal error RC000002";
constexpr const char* kServiceDispatcher = "Internal error RC000003";
constexpr const char* kServiceStopEvent = "Internal error RC000004";
constexpr const char* kServiceWorkerThread = "Internal error RC000005";
constexpr const char* kExtractedFileSize = "Internal error RC000006";
// A packaged-file entry that does not fit its table or names no plain file;
// the argument is the entry's index and what is wrong with it.
constexpr const char* kDamagedPackagedEntry = "Internal error RC000007 in packaged file entry %s";
// The executable's own configuration can't be read, or it carries none; the
// argument is the executable. Fixed, as no message slot can be read then.
constexpr const char* kConfigurationUnreadable = "Internal error RC000008 reading the configuration of %s";
// The configured service name can't be installed; the argument is the name
// and what is wrong with it.
constexpr const char* kInvalidServiceName = "Internal error RC000009 in service name %s";
constexpr const char* kCaptureReaderThread = "Internal error RC000015";
// The cleanup child can't be started; the argument is the executable.
constexpr const char* kCleanupChildStart = "Internal error RC000016 starting the cleanup child of %s";
// A rotating log file can't take its next name (a reader holds it, on
// Windows): writing goes on in the current file and the rotation is tried
// again later. The argument is the file.
constexpr const char* kLogRotation = "Internal error RC000017 rotating the log file %s";
// The pipe of a rotating log file can't be made or reached by the Java side
// alone; the stream then goes straight to its file. The argument is the file.
constexpr const char* kLogPipe = "Internal error RC000018 making the pipe of the log file %s";
constexpr const char* kConsoleRead = "Internal error RC0000023";
constexpr const char* kConsoleBlank = "Internal error RC0000030";
constexpr const char* kConsoleAttributes = "Internal error RC0000031";
constexpr const char* kOsVersion = "Internal error RC0000040";
constexpr const char* kConsoleInfo = "Internal error RC0000042";
constexpr const char* kCapturePipeRead = "Internal error RC0000050";
// The capture pipe's client is another process (or none): the capture is
// refused. The argument names the client ("process N" or "unknown").
constexpr const char* kCapturePipeClient = "Internal error RC0000051: output capture refused, pipe client %s";
}  // namespace rc

}  // namespace corvid
