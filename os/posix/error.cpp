#include "os/error.h"

#include <cerrno>
#include <cstring>

namespace os {

namespace {
thread_local ErrorCode gLastError = kErrorSuccess;

// The errno value behind a Win32 number, for its text.
int ToErrno(ErrorCode code) {
  switch (code) {
    case kErrorFileNotFound: return ENOENT;
    case kErrorPathNotFound: return ENOTDIR;
    case kErrorAccessDenied: return EACCES;
    case kErrorInvalidHandle: return EBADF;
    case kErrorNotEnoughMemory: return ENOMEM;
    case kErrorSharingViolation: return EBUSY;
    case kErrorFileExists:
    case kErrorAlreadyExists: return EEXIST;
    case kErrorInvalidParameter: return EINVAL;
    case 206: return ENAMETOOLONG;
    case 112: return ENOSPC;
    case kErrorBadExeFormat: return ENOEXEC;
    case kErrorCallNotImplemented: return ENOSYS;
    case 1921: return ELOOP;
    case 109: return EPIPE;
    default: break;
  }
  if ((code & 0x20000000u) != 0) return static_cast<int>(code & 0xFFFFu);
  return 0;
}
// Codes the launcher sets itself that have no errno twin; a report must
// never end in an empty reason.
const char* OwnText(ErrorCode code) {
  switch (code) {
    case 13: return "The data is not valid.";
    case kErrorInsufficientBuffer: return "The buffer is too small for the data.";
    case 123: return "The name is not a valid file or folder name.";
    case kErrorModNotFound: return "The library could not be loaded.";
    case 233: return "No process is connected to the other end of the pipe.";
    case kErrorResourceDataNotFound: return "The executable carries no configuration.";
    default: return nullptr;
  }
}
}  // namespace

ErrorCode LastError() { return gLastError; }

void SetLastError(ErrorCode code) { gLastError = code; }

std::string ErrorText(ErrorCode code, std::size_t maxBytes) {
  std::string text;
  if (code == kErrorSuccess) {
    text = "Success";
  } else if (code == kErrorNoMoreFiles) {
    text = "There are no more files.";
  } else if (code == kErrorServiceDoesNotExist) {
    text = "The specified service does not exist as an installed service.";
  } else if (const char* own = OwnText(code)) {
    text = own;
  } else if (const int e = ToErrno(code); e != 0) {
    text = std::strerror(e);
  } else {
    return std::string();
  }
  text += "\n";
  if (maxBytes > 0 && text.size() > maxBytes - 1) text.resize(maxBytes - 1);
  return text;
}

}  // namespace os
