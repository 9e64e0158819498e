// Last error of the calling thread and its system text. Codes are Win32
// numbers on every platform; the POSIX backend maps errno onto them.
#pragma once

#include <cstdint>
#include <string>

namespace os {

using ErrorCode = std::uint32_t;

constexpr ErrorCode kErrorSuccess = 0;
constexpr ErrorCode kErrorFileNotFound = 2;
constexpr ErrorCode kErrorPathNotFound = 3;
constexpr ErrorCode kErrorAccessDenied = 5;
constexpr ErrorCode kErrorInvalidHandle = 6;
constexpr ErrorCode kErrorNotEnoughMemory = 8;
constexpr ErrorCode kErrorNoMoreFiles = 18;
constexpr ErrorCode kErrorSharingViolation = 32;
constexpr ErrorCode kErrorFileExists = 80;
constexpr ErrorCode kErrorInvalidParameter = 87;
constexpr ErrorCode kErrorInsufficientBuffer = 122;
constexpr ErrorCode kErrorAlreadyExists = 183;
constexpr ErrorCode kErrorBadExeFormat = 193;
constexpr ErrorCode kErrorInvalidData = 13;
constexpr ErrorCode kErrorResourceDataNotFound = 1812;
constexpr ErrorCode kErrorInvalidServiceName = 1213;
constexpr ErrorCode kErrorProcNotFound = 127;
constexpr ErrorCode kErrorModNotFound = 126;
constexpr ErrorCode kErrorServiceDoesNotExist = 1060;
constexpr ErrorCode kErrorCallNotImplemented = 120;

ErrorCode LastError();
void SetLastError(ErrorCode code);

// The system's text for code, ending in the system's line break as
// FormatMessage gives it; empty when the system has no text. At most
// maxBytes - 1 characters.
std::string ErrorText(ErrorCode code, std::size_t maxBytes);

}  // namespace os
