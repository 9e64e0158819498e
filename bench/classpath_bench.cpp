// The class path option over real directory trees of 500, 5,000 and 50,000
// archives (made by bench/bench.py under $CORVID_BENCH_TREES/tN), against
// listing the same tree with find.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jvm/class_path.h"

namespace {

// Times BuildClassPathOption on prepared directory trees, with a find over the same trees as the
// yardstick. TreeRoot turns the benchmark's argument into a directory, so 5000 means "trees/t5000"
// when CORVID_BENCH_TREES is unset; the trees must exist beforehand. Input and result both pass
// through gConfig, which is read back to check the archive count.
std::string TreeRoot(std::int64_t count) {
  const char* trees = std::getenv("CORVID_BENCH_TREES");
  return std::string(trees != nullptr ? trees : "trees") + "/t" + std::to_string(count);
}

std::size_t CountOf(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

void BM_BuildClassPathOption(benchmark::State& state) {
  const std::string root = TreeRoot(state.range(0));
  std::size_t archives = 0;
  std::string option;
  for (auto _ : state) {
    std::vector<std::string> entries;
    if (!corvid::BuildClassPathEntries(root, {}, false, "", entries) || !corvid::JoinClassPathOption(entries, option)) {
      state.SkipWithError("the class path option failed");
      return;
    }
    benchmark::DoNotOptimize(option.data());
  }
  archives = CountOf(option, ".jar") + CountOf(option, ".ZIP");
  if (archives != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the option does not hold every archive of the tree");
  }
  state.counters["archives"] = static_cast<double>(archives);
}

void BM_FindListing(benchmark::State& state) {
  const std::string command = "find '" + TreeRoot(state.range(0)) + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_BuildClassPathOption)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time matters here: find runs as a child process, whose work is missing from this
// process's own CPU time.
BENCHMARK(BM_FindListing)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
