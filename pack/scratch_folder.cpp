#include "pack/scratch_folder.h"

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "pack/host_files.h"
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace corvid::pack {

namespace {

#ifdef _WIN32
using NativePath = std::wstring;
NativePath Native(const std::string& path) { return Wide(path); }
#else
using NativePath = std::string;
NativePath Native(const std::string& path) { return path; }
#endif

// What an interruption removes: files first, then the folders they were in.
struct Entry {
  bool used = false;
  bool folder = false;
  NativePath path;
};
constexpr int kEntries = 16;
Entry gEntries[kEntries];

void RemoveEntry(const Entry& entry) {
#ifdef _WIN32
  if (entry.folder) {
    ::RemoveDirectoryW(entry.path.c_str());
  } else {
    ::DeleteFileW(entry.path.c_str());
  }
#else
  if (entry.folder) {
    rmdir(entry.path.c_str());
  } else {
    unlink(entry.path.c_str());
  }
#endif
}

void RemoveEverything() {
  for (const bool folders : {false, true}) {
    for (const Entry& entry : gEntries) {
      if (entry.used && entry.folder == folders) RemoveEntry(entry);
    }
  }
}

#ifdef _WIN32

// The console handler runs on a thread of its own: the list and the child
// are changed and read under one lock.
CRITICAL_SECTION& ListLock() {
  static CRITICAL_SECTION* lock = [] {
    auto* made = new CRITICAL_SECTION;
    ::InitializeCriticalSection(made);
    return made;
  }();
  return *lock;
}


HANDLE gChild = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  ::EnterCriticalSection(&ListLock());
  if (gChild != nullptr) {
    ::TerminateProcess(gChild, 1);
    // Its files can go only once it has let go of them.
    ::WaitForSingleObject(gChild, 10000);
  }
  RemoveEverything();
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void WatchInterruptions() {
  static const bool watched = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
  (void)watched;
}

#else

// The list and the child are changed with the signals blocked, so the
// handler never sees them half-changed.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};


volatile sig_atomic_t gChild = 0;

void OnSignal(int signal) {
  const pid_t child = gChild;
  if (child > 0) {
    kill(child, SIGTERM);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveEverything();
  // Ends as the signal would have ended it, with its exit status.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

void WatchInterruptions() {
  static const bool watched = [] {
    for (const int s : kSignals) {
      struct sigaction previous {};
      sigaction(s, nullptr, &previous);
      // A signal the caller chose to ignore (nohup) stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = OnSignal;
      sigemptyset(&handler.sa_mask);
      for (const int other : kSignals) sigaddset(&handler.sa_mask, other);
      sigaction(s, &handler, nullptr);
    }
    return true;
  }();
  (void)watched;
}

#endif

// -1 when the list is full: the file is then only removed at the step's end.
int Register(const NativePath& path, bool folder) {
  WatchInterruptions();
  for (int i = 0; i < kEntries; ++i) {
    if (gEntries[i].used) continue;
    gEntries[i].path = path;
    gEntries[i].folder = folder;
    gEntries[i].used = true;
    return i;
  }
  return -1;
}

void Release(int slot, bool remove) {
  if (slot < 0) return;
  if (remove) RemoveEntry(gEntries[slot]);
  gEntries[slot].used = false;
  gEntries[slot].path.clear();
}

bool MakeFolder(const std::string& path, int& cause) {
#ifdef _WIN32
  if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  cause = static_cast<int>(::GetLastError());
  return false;
#else
  if (mkdir(path.c_str(), 0700) == 0) return true;
  cause = errno;
  return false;
#endif
}

bool AlreadyThere(int cause) {
#ifdef _WIN32
  return cause == ERROR_ALREADY_EXISTS || cause == ERROR_FILE_EXISTS;
#else
  return cause == EEXIST;
#endif
}

std::string CauseText(int cause) {
#ifdef _WIN32
  return std::system_category().message(cause);
#else
  return std::generic_category().message(cause);
#endif
}

}  // namespace

#ifdef _WIN32
InterruptionsHeld::InterruptionsHeld() { ::EnterCriticalSection(&ListLock()); }
InterruptionsHeld::~InterruptionsHeld() { ::LeaveCriticalSection(&ListLock()); }
#else
static_assert(sizeof(sigset_t) <= 128, "the saved signal mask fits its field");
InterruptionsHeld::InterruptionsHeld() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int s : kSignals) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(previous_));
}
InterruptionsHeld::~InterruptionsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }
#endif

ScratchFolder::~ScratchFolder() {
  InterruptionsHeld guard;
  for (int& file : files_) {
    Release(file, true);
    file = -1;
  }
  Release(slot_, true);
}

bool ScratchFolder::CreateBeside(const std::string& beside, std::string& error) {
  int cause = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = beside + ".corvid-pack-" + std::to_string(attempt);
    // Made and listed at once, so an interruption between the two leaves nothing.
    InterruptionsHeld guard;
    if (MakeFolder(candidate, cause)) {
      path_ = candidate;
      slot_ = Register(Native(candidate), true);
      return true;
    }
    if (!AlreadyThere(cause)) break;
  }
  error = "cannot create a folder beside " + beside + ": " + CauseText(cause);
  return false;
}

std::string ScratchFolder::File(const std::string& name) {
#ifdef _WIN32
  const std::string path = path_ + "\\" + name;
#else
  const std::string path = path_ + "/" + name;
#endif
  InterruptionsHeld guard;
  for (int& file : files_) {
    if (file != -1) continue;
    file = Register(Native(path), false);
    break;
  }
  return path;
}

RemovedIfInterrupted::RemovedIfInterrupted(const std::string& path) {
  InterruptionsHeld guard;
  slot_ = Register(Native(path), false);
}

RemovedIfInterrupted::~RemovedIfInterrupted() {
  InterruptionsHeld guard;
  Release(slot_, false);
}

#ifdef _WIN32
void SetInterruptibleChild(void* process) {
  InterruptionsHeld guard;
  gChild = static_cast<HANDLE>(process);
}
#else
void SetInterruptibleChild(int pid) {
  InterruptionsHeld guard;
  gChild = pid;
}
#endif

}  // namespace corvid::pack
