// Packaged files extracted by several launcher processes at once into one
// folder, on the real file system, while another process keeps opening the
// file as a starting VM would.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archives/archives.h"
#include "base/config.h"
#include "formats/packaged_table.h"

#include "tests/posix/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSize = 24u << 20;
constexpr std::uint64_t kTime = 132000000000000000ull;  // 2019-04-18

std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> data(kSize);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  }
  closedir(dir);
  return names;
}

// What a reader found wrong in one look at the file, or "" (also when there
// is no file yet).
std::string Look(const std::string& path, const std::vector<std::uint8_t>& data) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string problem;
  struct stat st {};
  std::uint8_t tail[4096];
  if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != kSize) {
    problem = "a file of " + std::to_string(st.st_size) + " bytes";
  } else if (pread(fd, tail, sizeof(tail), kSize - sizeof(tail)) != static_cast<ssize_t>(sizeof(tail)) ||
             std::memcmp(tail, data.data() + kSize - sizeof(tail), sizeof(tail)) != 0) {
    problem = "a file whose end is not written yet";
  }
  close(fd);
  return problem;
}

TEST(ExtractionConcurrency, OtherProcessesSeeNoFileOrAWholeOne) {
  constexpr int kRounds = 5;
  constexpr int kWriters = 4;
  corvid::gConfig = corvid::LauncherConfig();
  corvid::gConfig.MsgWriteError = "Error writing to file/directory: %s";
  const std::vector<std::uint8_t> data = Pattern();
  corvid::PackagedEntry entry;
  entry.name = "late.jar";
  entry.fileTime = kTime;
  entry.data = data.data();
  entry.size = kSize;
  const std::vector<corvid::PackagedEntry> entries = {entry};

  corvid::testing::TempDir dir;
  const std::string path = dir.path() + "/late.jar";
  int partLooks = 0;
  std::string firstPart;
  for (int round = 0; round < kRounds && partLooks == 0; ++round) {
    unlink(path.c_str());
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(gate[1]);
        char go;
        if (read(gate[0], &go, 1) != 0) _exit(3);  // all start when the gate closes
        std::string stamp;
        _exit(corvid::ExtractPackagedFile(entries, 0, dir.path(), std::string(), stamp) ? 0 : 1);
      }
      writers.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    // Look until every writer has ended, and once more after.
    std::size_t running = writers.size();
    std::vector<int> codes;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (running > 0 && Clock::now() < limit) {
      const std::string problem = Look(path, data);
      if (!problem.empty() && partLooks++ == 0) firstPart = "round " + std::to_string(round) + ": " + problem;
      int status = 0;
      while (running > 0 && waitpid(-1, &status, WNOHANG) > 0) {
        --running;
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
    }
    for (const pid_t pid : writers) kill(pid, SIGKILL);
    while (running > 0 && wait(nullptr) > 0) --running;
    ASSERT_EQ(codes, std::vector<int>(kWriters, 0)) << "round " << round;
    EXPECT_EQ(Look(path, data), "") << "round " << round;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(kTime / 10000000 - 11644473600ll));
    // No temporary file stays behind.
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"late.jar"}) << "round " << round;
  }
  EXPECT_EQ(partLooks, 0) << "looks that saw a part; the first saw " << firstPart;
}

}  // namespace
