// Helpers shared by the files of the POSIX backend.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "os/error.h"
#include "os/owned_handle.h"

namespace os::posix {

// A file descriptor, closed when its owner goes; -1 is none.
inline void CloseFd(int fd) { close(fd); }
using Fd = Owned<int, CloseFd, -1>;

// The Win32 number for an errno value, and back (0 when code has no errno
// twin); both read one table.
ErrorCode FromErrno(int error);
int ToErrno(ErrorCode code);

// Sets the thread's last error from errno.
void SetLastErrorFromErrno();

// ReadFileStamp's text for what fstat said of a file.
std::string StampOf(const struct stat& st);

// Opens an existing regular file for reading (close-on-exec) and returns the
// descriptor, or -1 with the last error set. Anything else at the path is
// refused (access denied) without waiting: opening a FIFO the plain way
// blocks until some writer comes, which may be never.
int OpenRegularFile(const std::string& path);

// Whether a folder of Corvid's may be made in parent (or be used there):
// parent belongs to the effective user, or is a shared folder that keeps
// each user's entries to their owner (sticky, as /tmp is). A folder of
// another user (a HOME or XDG_RUNTIME_DIR that sudo -E kept) is not: what
// root made there would be root's and break that user's own programs.
bool MayMakeFolderIn(const std::string& parent);

// $TMPDIR when it is absolute and MayMakeFolderIn allows it, else /tmp;
// without a trailing '/'.
std::string TemporaryBase();

// The per-user runtime folder ($XDG_RUNTIME_DIR/corvid, else
// $TMPDIR/corvid-<uid>, mode 0700, owned by the user). False with the last
// error set when it can't be made or belongs to someone else.
bool RuntimeDirectory(std::string& directory);

// The user's private folder of Corvid's own: $XDG_CACHE_HOME/corvid, else
// ~/.cache/corvid (the cache folder made 0700 when missing). The user's own
// real folder of mode 0700, else false with the last error set; directory
// then names what failed, or is empty when the user has no home.
bool UserCacheDirectory(std::string& directory);

// The folder of the instance locks: $XDG_RUNTIME_DIR/corvid, or when that
// names no folder, the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache) plus /corvid; never a folder in the shared temporary directory,
// which another user could create first. Mode 0700 and the user's own real
// folder, else false with the last error set; directory names it either way.
bool LockDirectory(std::string& directory);

// The file in LockDirectory that stands for the mutex of this name.
std::string LockFileName(const std::string& name);

// True for the one caller that may end the process through exit; every
// other thread waits in WaitForProcessEnd until that exit is done with it.
bool ClaimProcessExit();
[[noreturn]] void WaitForProcessEnd();

// A FIFO made for one connection from a writer of this process: a folder of
// its own (mode 0700; one that anybody made first is refused, never used),
// the FIFO (0600) in it, and the read end, opened without waiting for the
// writer (non-blocking) and checked to be the FIFO just made.
struct PrivateFifo {
  std::string path;
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
};

// Makes fifo at path, whose last component names the FIFO and the rest its
// folder. False with the last error set (kErrorPipeBusy when the folder or
// the FIFO is there already); nothing stays behind then.
bool MakePrivateFifo(const std::string& path, PrivateFifo& fifo);

// A pipe whose two ends are owned, made with pipe2's flags. False with the
// last error set.
bool MakeOwnedPipe(Fd& readEnd, Fd& writeEnd, int flags);

// The folder is still private and the name still leads to the FIFO that
// was opened: no one has put another in its place.
bool PrivateFifoIsIntact(const PrivateFifo& fifo);

// Removes the FIFO's name and its folder; the open end stays usable.
void RemovePrivateFifoNames(const PrivateFifo& fifo);

// Creates a folder of mode 0700 (or accepts an existing one) and checks that
// it is the user's own and not open to others.
bool EnsurePrivateDirectory(const std::string& directory);

}  // namespace os::posix
