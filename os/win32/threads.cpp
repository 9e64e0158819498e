#include "os/threads.h"

#include <windows.h>

#include <new>

namespace os {

namespace {

struct ThreadStart {
  ThreadEntry entry;
  void* parameter;
};

DWORD WINAPI RunThread(LPVOID start) {
  const ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.entry(copy.parameter);
  return 0;
}

}  // namespace

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) ::CloseHandle(static_cast<HANDLE>(thread));
}

bool StartThread(ThreadEntry entry, void* parameter, Thread* thread) {
  auto* start = new (std::nothrow) ThreadStart{entry, parameter};
  if (start == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  HANDLE handle = ::CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (handle == nullptr) {
    const DWORD error = ::GetLastError();
    delete start;
    ::SetLastError(error);
    return false;
  }
  if (thread != nullptr) {
    thread->Reset(handle);
  } else {
    ::CloseHandle(handle);
  }
  return true;
}

void WaitForThread(ThreadHandle thread) {
  if (thread != nullptr) ::WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
}

EventHandle CreateAutoResetEvent() { return ::CreateEventW(nullptr, FALSE, FALSE, nullptr); }

bool SignalEvent(EventHandle event) { return ::SetEvent(static_cast<HANDLE>(event)) != FALSE; }

void WaitForEvent(EventHandle event) { ::WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

void CloseEvent(EventHandle event) {
  if (event != nullptr) ::CloseHandle(static_cast<HANDLE>(event));
}

void SleepMilliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

Lock::Lock() : impl_(new CRITICAL_SECTION) {
  ::InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(impl_));
}

Lock::~Lock() {
  ::DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(impl_));
  delete static_cast<CRITICAL_SECTION*>(impl_);
}

void Lock::Enter() { ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }
void Lock::Leave() { ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }

}  // namespace os
