// Output capture under the service: the most recent Java output, from the
// capture pipe and the VM's own messages, kept for failure reports.
#pragma once

#include <cstddef>
#include <string>

#include "os/pipes.h"

namespace corvid {

constexpr std::size_t kCaptureBytes = 8192;     // at most 8191 characters held
constexpr std::size_t kCaptureLineBytes = 1024;  // the reader's line buffer
constexpr std::size_t kHookMessageBytes = 4096;  // a VM message, cut at 4095
constexpr std::size_t kCapturePipeRandomBytes = 16;  // the unguessable part of the name

// Adds n bytes to the captured text, dropping whole oldest lines for room
// (all of it when no line end allows that); under the service the piece is
// echoed on standard error. Returns 1.
int AppendCapturedOutput(const char* piece, int n);
// Takes the captured text and empties the buffer.
std::string TakeCapturedOutput();
bool CapturedOutputEmpty();

// Creates the pipe, the first and only instance of its name, which is the
// process id and a random part; null when it can't be created.
os::PipeHandle CreateCapturePipe();
const std::string& CapturePipeNameText();
// Once the Java side has opened the pipe: true when its client is this very
// process; otherwise reports that the capture is refused and returns false.
bool CapturePipeClientIsThisProcess();
// Starts the reader on the pipe; false with the last error set.
bool StartCaptureReader();
// The reader: complete lines go to the capture, a line of 1024 bytes without
// its end goes as one piece; ends when a read fails or the stream ends.
void CaptureReaderThread(void* pipe);
// Shuts the pipe, waits for the reader and frees the pipe; later calls do
// nothing.
void CloseCapturePipe();

// A Java failure under the service with a stream captured: the message with the captured text
// (or the console's text on non-NT systems) as details.
void ReportJavaErrorWithCapture(const std::string& message);
// The console-details form of non-NT systems: the screen buffer's text.
void ReportJavaErrorFromConsole(const std::string& message);

// Only tests: a fresh capture between cases.
void ResetCapture();

}  // namespace corvid
