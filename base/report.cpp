#include "base/report.h"

#include "base/catalogue.h"
#include "formats/slots.h"
#include "formats/utf8.h"
#include "formats/version_info.h"
#include "os/console.h"
#include "os/desktop.h"
#include "os/error.h"
#include "os/platform.h"
#include "os/process.h"
#include "os/resources.h"
#include "resources/product_name.h"

namespace corvid {

std::atomic<RunMode> gRunMode{RunMode::Console};
std::atomic<bool> gReportingEnabled{true};
std::atomic<os::EventSource> gServiceEventSource{nullptr};
std::atomic<bool> gMessageBoxesAllowed{true};

namespace {

// The system's text for code as a report shows it: ending in the system's
// line break when that fits in maxBytes - 1 characters with it.
std::string ReasonLine(os::ErrorCode code, std::size_t maxBytes) {
  std::string text = os::ErrorText(code, maxBytes);
  const std::string lineBreak = os::LineBreak();
  if (!text.empty() && text.size() + lineBreak.size() <= maxBytes - 1) text += lineBreak;
  return text;
}

// Cut on a character boundary: half a character shows as garbage in a box,
// on a console and in a redirected stream's reader.
std::string CutTo(std::string text, std::size_t maxBytes) {
  if (maxBytes > 0) text.resize(Utf8Cut(text, maxBytes - 1));
  return text;
}

// The ProductName a user packed, which names the application better than the
// file name does; empty (the file name) while it is the shipped one.
std::string MessageBoxTitle() {
  const auto version = os::FindVersionResource();
  if (!version) return std::string();
  const std::string name = FindVersionString(version->data, version->size, "ProductName");
  return name == CORVID_SHIPPED_PRODUCT_NAME ? std::string() : name;
}

}  // namespace

std::string FormatMessageText(std::string_view format, const char* argument, std::size_t maxBytes) {
  std::string out;
  out.reserve(format.size());
  bool filled = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A "%" at the very end has no partner and is copied as it is. With the argument "a", "5%% %s
    // %s" becomes "5% a %s".
    if (c == '%' && i + 1 < format.size()) {
      const char next = format[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (next == 's' && !filled) {
        // The argument is appended without being scanned, so a "%s" inside a path stays text.
        if (argument != nullptr) out += argument;
        filled = true;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return CutTo(std::move(out), maxBytes);
}

bool ReportsGoToMessageBoxes() {
  return gMessageBoxesAllowed.load() && gRunMode.load() != RunMode::Service && os::IsWindowedLauncher() &&
         !os::HasConsole() && os::OnInteractiveDesktop();
}

void DeliverDiagnostic(const std::string& text) {
  if (ReportsGoToMessageBoxes()) {
    os::WriteDiagnosticText(os::ReadEnvironmentVariable("CORVID_DEBUG").value_or(""), text);
  } else {
    os::WriteStandardError(text);
  }
}

bool DiagnosisEnabled() { return os::ReadEnvironmentVariable("CORVID_DEBUG").has_value(); }

void Diagnose(const std::string& text) {
  if (DiagnosisEnabled()) DeliverDiagnostic("corvid: " + text + "\n");
}

void DeliverReport(ReportLevel level, const std::string& text) {
  if (gRunMode.load() == RunMode::Service) {
    const bool error = level == ReportLevel::Error;
    os::WriteEvent(gServiceEventSource.load(),
                    error ? os::kEventTypeError : os::kEventTypeInformation,
                    error ? kEventIdError : kEventIdInfo, text);
    return;
  }
  // A report whose box can't be shown still reaches a stream that was
  // redirected to a file; with none, the write goes nowhere.
  if (level != ReportLevel::Notice && ReportsGoToMessageBoxes() &&
      os::ShowMessageBox(level == ReportLevel::Error ? os::BoxKind::Error : os::BoxKind::Information, text,
                         MessageBoxTitle())) {
    return;
  }
  if (level != ReportLevel::Error) {
    os::WriteStandardOutput(text + "\n");
  } else {
    os::WriteStandardError(text + "\n");
  }
}

void ReportInfo(std::string_view format, const char* argument) {
  DeliverReport(ReportLevel::Information, FormatMessageText(format, argument));
}

void ReportNotice(std::string_view format, const char* argument) {
  DeliverReport(ReportLevel::Notice, FormatMessageText(format, argument));
}

void ReportError(std::string_view format, const char* argument) {
  if (!gReportingEnabled.load()) return;
  DeliverReport(ReportLevel::Error, FormatMessageText(format, argument));
}

void ReportLastError() {
  if (!gReportingEnabled.load()) return;
  DeliverReport(ReportLevel::Error, ReasonLine(os::LastError(), kReportMessageBytes));
}

void ReportInternalError(std::string_view format, const char* argument) {
  if (!gReportingEnabled.load()) return;
  const std::string reason = ReasonLine(os::LastError(), kInternalReasonBytes);
  const std::string message = FormatMessageText(format, argument, kInternalMessageBytes);
  DeliverReport(ReportLevel::Error,
                CutTo(message + "\n\nReason: " + reason, kReportMessageBytes));
}

// The details are joined on after formatting, so "%" in them stays literal and the message limit
// doesn't shorten them.
void ReportErrorDetails(std::string_view details, std::string_view format, const char* argument) {
  const std::string message = FormatMessageText(format, argument);
  // A console run has no event to attach details to; they follow the message.
  DeliverReport(ReportLevel::Error, message + "\n\nDetails:\n" + std::string(details));
}

}  // namespace corvid
