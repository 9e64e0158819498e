#include "os/error.h"

#include <cstring>

#include "os/posix/posix_util.h"

namespace os {

namespace {
thread_local ErrorCode gLastError = kErrorSuccess;

// Codes the launcher sets itself that have no errno twin; a report must
// never end in an empty reason.
const char* OwnText(ErrorCode code) {
  switch (code) {
    case kErrorInvalidData: return "The data is not valid.";
    case kErrorInsufficientBuffer: return "The buffer is too small for the data.";
    case kErrorInvalidName: return "The name is not a valid file or folder name.";
    case kErrorModNotFound: return "The library could not be loaded.";
    case kErrorPipeNotConnected: return "No process is connected to the other end of the pipe.";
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
  } else if (const int e = posix::ToErrno(code); e != 0) {
    text = std::strerror(e);
  } else {
    return std::string();
  }
  if (maxBytes > 0 && text.size() > maxBytes - 1) text.resize(maxBytes - 1);
  return text;
}

}  // namespace os
