// Every error code the launcher sets itself has a reason text on POSIX, so
// that no report ends in an empty "Reason:".
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "os/error.h"
#include "os/posix/posix_util.h"

TEST(PosixErrorText, CodesTheLauncherSetsHaveAText) {
  const os::ErrorCode codes[] = {
      os::kErrorFileNotFound, os::kErrorAccessDenied, os::kErrorInvalidHandle, os::kErrorNotEnoughMemory,
      os::kErrorNoMoreFiles,  13 /* invalid data */,   os::kErrorInvalidParameter, os::kErrorInsufficientBuffer,
      os::kErrorCallNotImplemented, os::kErrorModNotFound, 112 /* disk full */, 206 /* name too long */,
      233 /* pipe not connected */, os::kErrorServiceDoesNotExist,
  };
  for (const os::ErrorCode code : codes) {
    const std::string text = os::ErrorText(code, 1024);
    EXPECT_GT(text.size(), 1u) << "code " << code;
    EXPECT_NE(text.back(), '\n') << "code " << code;
  }
}

// Both directions read one table: each errno lands on its Win32 number, and
// that number's errno lands on the same number again, so a code's text is
// the text of the errno that caused it.
TEST(PosixErrnoTable, MapsBothWaysConsistently) {
  struct Case {
    int error;
    os::ErrorCode code;
  };
  const Case cases[] = {
      {0, os::kErrorSuccess},
      {ENOENT, os::kErrorFileNotFound},
      {ENOTDIR, os::kErrorPathNotFound},
      {EACCES, os::kErrorAccessDenied},
      {EPERM, os::kErrorAccessDenied},
      {EROFS, os::kErrorWriteProtect},
      {EISDIR, os::kErrorAccessDenied},
      {EBADF, os::kErrorInvalidHandle},
      {ENOMEM, os::kErrorNotEnoughMemory},
      {EBUSY, os::kErrorSharingViolation},
      {ETXTBSY, os::kErrorSharingViolation},
      {EWOULDBLOCK, os::kErrorSharingViolation},
      {EEXIST, os::kErrorAlreadyExists},
      {EINVAL, os::kErrorInvalidParameter},
      {ENAMETOOLONG, os::kErrorFilenameTooLong},
      {ENOSPC, os::kErrorDiskFull},
      {ENOEXEC, os::kErrorBadExeFormat},
      {ENOSYS, os::kErrorCallNotImplemented},
      {ELOOP, os::kErrorCantResolveFilename},
      {EPIPE, os::kErrorBrokenPipe},
      {EXDEV, 0x20000000u | EXDEV},  // no twin: the errno travels inside the code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::posix::FromErrno(c.error), c.code) << "errno " << c.error;
    EXPECT_EQ(os::posix::FromErrno(os::posix::ToErrno(c.code)), c.code) << "errno " << c.error;
  }
  EXPECT_EQ(os::posix::ToErrno(os::kErrorAccessDenied), EACCES);
  EXPECT_EQ(os::posix::ToErrno(os::kErrorSharingViolation), EBUSY);
  EXPECT_EQ(os::posix::ToErrno(os::kErrorFileExists), EEXIST);
  EXPECT_EQ(os::posix::ToErrno(os::kErrorServiceDoesNotExist), 0);
  EXPECT_EQ(os::ErrorText(os::kErrorFileExists, 1024), std::string(std::strerror(EEXIST)));
  // A read-only cache file system was reported as "Permission denied".
  EXPECT_EQ(os::ErrorText(os::posix::FromErrno(EROFS), 1024), std::string(std::strerror(EROFS)));
  EXPECT_NE(os::posix::FromErrno(EROFS), os::posix::FromErrno(EACCES));
}
