// The capture path allocates nothing per captured line, also under the
// service, where every piece is echoed on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/report.h"
#include "service/capture.h"

// The sanitizers bring their own allocation functions; a replacement here
// would mix with theirs, so the count is taken in the plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVID_COUNT_ALLOCATIONS 0
#else
#define CORVID_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

#if CORVID_COUNT_ALLOCATIONS
// Counting replacements of the global allocation functions, over malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gCounting.load()) gAllocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

TEST(CaptureAllocation, CapturedLinesCostNoAllocationUnderTheService) {
  if (!CORVID_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are counted in the plain builds";
  std::fflush(stderr);
  const int savedError = dup(2);
  const int devNull = open("/dev/null", O_WRONLY);
  ASSERT_GE(savedError, 0);
  ASSERT_GE(devNull, 0);
  ASSERT_GE(dup2(devNull, 2), 0);
  corvid::gRunMode = corvid::RunMode::Service;
  corvid::ResetCapture();

  char line[128];
  const auto append = [&line](int i) {
    const int length = std::snprintf(line, sizeof line, "application output line %d of the captured stream\n", i);
    corvid::AppendCapturedOutput(line, length);
  };
  append(-1);  // first use may set up what the process keeps
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 2000; ++i) append(i);
  gCounting = false;

  corvid::gRunMode = corvid::RunMode::Console;
  corvid::ResetCapture();
  dup2(savedError, 2);
  close(savedError);
  close(devNull);
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
