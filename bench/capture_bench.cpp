// The capture path under the service, on the real POSIX backend: how long
// the VM's message hook holds up the printing thread, and how many heap
// allocations each captured line costs (the capture is meant to need none).
// Prints "result NAME=VALUE" lines.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/report.h"
#include "service/capture.h"
#include "service/hooks.h"

// Measures what capturing the VM's output costs in time and heap use. main selects the service run
// mode, resets the capture, times batches of VfprintfHook calls, and then counts allocations,
// first for lines given to AppendCapturedOutput and then for lines printed through the hook. The
// allocator functions defined here forward to glibc and count only while gCounting is set, so
// setup and printing stay out of the figures.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {
// Both atomics are constant-initialized, so allocations made before main can already read them.
// The count covers the allocations of every thread while the switch is on.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// Counting interposers over glibc's allocator.
extern "C" void* malloc(std::size_t n) {
  // Relaxed order is enough, as the counter guards no other data and each increment is still
  // exact. Nothing here may allocate, or malloc would call itself.
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

// The hook takes a va_list as vfprintf does, so this wrapper turns ordinary arguments into one.
jint CallHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const jint result = corvid::VfprintfHook(stderr, format, arguments);
  va_end(arguments);
  return result;
}

// One unified-logging line of the VM, printed as HotSpot does: in pieces.
void PrintGcLine(int n) {
  CallHook("[%.3fs]", n * 0.001);
  CallHook("[%s]", "info");
  CallHook("[%s]", "gc");
  CallHook(" GC(%d) Pause Young (Normal) (G1 Evacuation Pause) %dM->%dM(%dM) %.3fms", n, 24, 3, 256, 1.234);
  CallHook("\n");
}

// Takes a copy because it sorts. The 25 batches give index 12, the true middle; the list must not
// be empty.
double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // Under the service every captured piece is echoed on standard error.
  const int devNull = open("/dev/null", O_WRONLY);
  // Descriptor 2 now leads to /dev/null, so an echoed piece still costs a write, while the results
  // stay readable on standard output.
  if (devNull < 0 || dup2(devNull, 2) < 0) return 1;
  corvid::gRunMode = corvid::RunMode::Service;
  corvid::ResetCapture();

  // Must match the number of CallHook calls in PrintGcLine, since the elapsed time is divided by
  // it: 200 lines make 1000 calls per batch.
  constexpr int kCallsPerLine = 5;
  constexpr int kLinesPerBatch = 200;
  std::vector<double> msPerCall;
  for (int batch = 0; batch < 25; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLinesPerBatch; ++i) PrintGcLine(batch * kLinesPerBatch + i);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    msPerCall.push_back(elapsed.count() / (kLinesPerBatch * kCallsPerLine));
  }
  std::printf("vfprintf hook: median %.6f ms per call over 25 batches of %d lines in %d calls each\n",
              MedianOf(msPerCall), kLinesPerBatch, kCallsPerLine);

  constexpr int kLines = 100000;
  char line[160];
  gAllocations = 0;
  const std::size_t heapBefore = mallinfo2().uordblks;
  gCounting = true;
  for (int i = 0; i < kLines; ++i) {
    // The longest line is 53 bytes, well inside the buffer, so length is what was really written.
    // The formatting runs while counting is on, so an allocation made by snprintf would show up
    // too.
    const int length = std::snprintf(line, sizeof line, "application output line %d of the captured stream\n", i);
    corvid::AppendCapturedOutput(line, length);
  }
  gCounting = false;
  const std::size_t heapAfter = mallinfo2().uordblks;
  // Saved before the counter is cleared for the hook run.
  const long pipeAllocations = gAllocations.load();
  gAllocations = 0;
  gCounting = true;
  // 20,000 lines of five pieces make 100,000 hook calls, as many as there were captured lines
  // above.
  for (int i = 0; i < kLines / kCallsPerLine; ++i) PrintGcLine(i);
  gCounting = false;
  const long hookAllocations = gAllocations.load();
  std::printf("captured %d lines: %ld allocations, heap in use %+ld bytes; %d hook lines: %ld allocations\n",
              kLines, pipeAllocations, static_cast<long>(heapAfter) - static_cast<long>(heapBefore),
              kLines / kCallsPerLine, hookAllocations);
  std::printf("result vfprintf_ms_per_call=%.6f\n", MedianOf(msPerCall));
  std::printf("result allocations_per_line=%.4f\n", static_cast<double>(pipeAllocations) / kLines);
  std::printf("result heap_growth_per_line=%.4f\n",
              (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / kLines);
  return 0;
}
