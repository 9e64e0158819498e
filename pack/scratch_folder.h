// A folder of corvid-pack's own for the files of one step (the signing
// tool's input, output and messages), made beside the file it is for, so
// that the files land on the same volume and never meet a user's file.
// The folder and what is made in it go when the step ends, and also when
// corvid-pack is interrupted (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break and the closing of its console): then the child process that
// works on them is ended first.
#pragma once

#include <string>

namespace corvid::pack {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  // Makes the folder beside (path + ".corvid-pack-N", the first N that no
  // file or folder has). False with error when none can be made.
  bool CreateBeside(const std::string& beside, std::string& error);

  // The path of the file name in the folder, removed with it. The file is
  // not made here.
  std::string File(const std::string& name);

 private:
  int slot_ = -1;          // the folder's entry in the interrupt list
  int files_[4] = {-1, -1, -1, -1};
  std::string path_;
};

// A file that is removed if corvid-pack is interrupted while this lives
// (a replacement being written beside the file it replaces).
class RemovedIfInterrupted {
 public:
  explicit RemovedIfInterrupted(const std::string& path);
  RemovedIfInterrupted(const RemovedIfInterrupted&) = delete;
  RemovedIfInterrupted& operator=(const RemovedIfInterrupted&) = delete;
  ~RemovedIfInterrupted();

 private:
  int slot_ = -1;
};

// Holds interruptions back while it lives (blocks the signals on POSIX,
// holds the console handler on Windows): a child started under it is known
// as the interruptible child before any interruption can look for it.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
  ~InterruptionsHeld();

 private:
#ifndef _WIN32
  alignas(16) unsigned char previous_[128];  // the signal mask before, a sigset_t
#endif
};

// The child process working on a scratch folder's files, ended when
// corvid-pack is interrupted; none (0, null) once it has ended.
#ifdef _WIN32
void SetInterruptibleChild(void* process);  // a process HANDLE
#else
void SetInterruptibleChild(int pid);
#endif

}  // namespace corvid::pack
