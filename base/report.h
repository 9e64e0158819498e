// Reporting: every notice and failure of the launcher goes through these
// operations, to the console in a console run (to message boxes in the
// windowed launcher) and to the event log in a service run. Formats are
// configuration texts with at most one "%s"; they are filled by
// FormatMessageText, never by printf.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "os/eventlog.h"

namespace corvid {

enum class RunMode { Console, Service };
// A notice is what a console prints for the record (the runtime a search
// tried); it is no reason to stop the windowed launcher with a box.
enum class ReportLevel { Information, Notice, Error };

extern std::atomic<RunMode> gRunMode;
// While false, ReportError, ReportLastError and ReportInternalError are
// silent.
extern std::atomic<bool> gReportingEnabled;
// The service's event source; null outside a service run.
extern std::atomic<os::EventSource> gServiceEventSource;
// Cleared by processes that run unseen (the cleanup child), whose reports
// must never wait for a click.
extern std::atomic<bool> gMessageBoxesAllowed;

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
void ReportNotice(std::string_view format, const char* argument = nullptr);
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

// Whether reports go to message boxes: the windowed launcher outside a
// service, without a console, on a desktop a user sees.
bool ReportsGoToMessageBoxes();

// A diagnostic text (CORVID_DEBUG): on standard error, or, where reports go
// to message boxes, appended to the file CORVID_DEBUG names.
void DeliverDiagnostic(const std::string& text);

// Whether CORVID_DEBUG is set.
bool DiagnosisEnabled();

// One line "corvid: TEXT" through DeliverDiagnostic when the diagnosis is on.
void Diagnose(const std::string& text);

}  // namespace corvid
