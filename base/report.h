// Reporting: every notice and failure of the launcher goes through these
// operations, to the console in a console run and to the event log in a
// service run. Formats are configuration texts with at most one "%s"; they
// are filled by FormatMessageText, never by printf.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "os/eventlog.h"

namespace corvid {

enum class RunMode { Console, Service };
enum class ReportLevel { Information, Error };

extern std::atomic<RunMode> gRunMode;
// While false, ReportError, ReportLastError and ReportInternalError are
// silent.
extern std::atomic<bool> gReportingEnabled;
// The service's event source; null outside a service run.
extern std::atomic<os::EventSource> gServiceEventSource;

// Buffer limits of the reports, in bytes including the terminating NUL.
constexpr std::size_t kReportMessageBytes = 8192;
constexpr std::size_t kInternalMessageBytes = 4096;
constexpr std::size_t kInternalReasonBytes = 4000;

// Fills the first "%s" of format with argument (nothing when argument is
// null), turns "%%" into "%" and copies every other "%" sequence as text.
// The result is cut to maxBytes - 1 characters.
std::string FormatMessageText(std::string_view format, const char* argument,
                              std::size_t maxBytes = kReportMessageBytes);

void ReportInfo(std::string_view format, const char* argument = nullptr);
void ReportError(std::string_view format, const char* argument = nullptr);
// The system's text for the calling thread's last error.
void ReportLastError();
// The message, an empty line and "Reason: " with the system's text for the
// last error, read before anything else can change it.
void ReportInternalError(std::string_view format, const char* argument = nullptr);
// The message and a details text (the captured Java output), not gated by
// gReportingEnabled.
void ReportErrorDetails(std::string_view details, std::string_view format,
                        const char* argument = nullptr);

void DeliverReport(ReportLevel level, const std::string& text);

}  // namespace corvid
