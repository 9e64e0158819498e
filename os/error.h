// Last error of the calling thread and its system text. Codes are Win32
// numbers on every platform; the POSIX backend maps errno onto them.
#pragma once

#include <cstdint>
#include <string>

namespace os {

using ErrorCode = std::uint32_t;

// Every Win32 number the launcher sets, tests or names, in one table. The
// Win32 backend gets the same numbers from the system; POSIX maps errno
// onto them (os/posix/posix_util.cpp).
constexpr ErrorCode kErrorSuccess = 0;
constexpr ErrorCode kErrorFileNotFound = 2;
constexpr ErrorCode kErrorPathNotFound = 3;
constexpr ErrorCode kErrorAccessDenied = 5;
constexpr ErrorCode kErrorInvalidHandle = 6;
constexpr ErrorCode kErrorNotEnoughMemory = 8;
constexpr ErrorCode kErrorInvalidData = 13;
constexpr ErrorCode kErrorNoMoreFiles = 18;
constexpr ErrorCode kErrorWriteProtect = 19;
constexpr ErrorCode kErrorSharingViolation = 32;
constexpr ErrorCode kErrorFileExists = 80;
constexpr ErrorCode kErrorInvalidParameter = 87;
constexpr ErrorCode kErrorBrokenPipe = 109;
constexpr ErrorCode kErrorDiskFull = 112;
constexpr ErrorCode kErrorCallNotImplemented = 120;
constexpr ErrorCode kErrorInsufficientBuffer = 122;
constexpr ErrorCode kErrorInvalidLevel = 124;
constexpr ErrorCode kErrorInvalidName = 123;
constexpr ErrorCode kErrorModNotFound = 126;
constexpr ErrorCode kErrorProcNotFound = 127;
constexpr ErrorCode kErrorAlreadyExists = 183;
constexpr ErrorCode kErrorBadExeFormat = 193;
constexpr ErrorCode kErrorFilenameTooLong = 206;
constexpr ErrorCode kErrorPipeBusy = 231;
constexpr ErrorCode kErrorPipeNotConnected = 233;
constexpr ErrorCode kErrorMoreData = 234;
constexpr ErrorCode kErrorNoMoreItems = 259;
constexpr ErrorCode kErrorServiceDoesNotExist = 1060;
constexpr ErrorCode kErrorServiceSpecificError = 1066;
constexpr ErrorCode kErrorInvalidServiceName = 1213;
constexpr ErrorCode kErrorResourceDataNotFound = 1812;
constexpr ErrorCode kErrorCantResolveFilename = 1921;

ErrorCode LastError();
void SetLastError(ErrorCode code);

// The answer to "is it there?"; with Unknown the last error says why it
// can't be told.
enum class Presence { Absent, Present, Unknown };

// The system's text for code without the line break FormatMessage ends it
// with; empty when the system has no text. At most maxBytes - 1 characters.
std::string ErrorText(ErrorCode code, std::size_t maxBytes);

// Drops the line breaks at the end of text.
inline void TrimLineBreaks(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

}  // namespace os
