// The single-instance lock of the POSIX backend against the real file
// system: lock file names, the lock folder and its refusals, and the
// standard descriptors reserved at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/posix/posix_util.h"

#include "tests/posix/temp_dir.h"

namespace {

using corvid::testing::TempDir;

// Sets (or, with nullopt, unsets) the variables that pick the lock folder,
// and puts the old values back at the end.
class LockEnvironment {
 public:
  explicit LockEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      const auto it = values.find(name);
      Set(name, it != values.end() ? it->second : std::nullopt);
    }
  }
  ~LockEnvironment() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(PosixInstanceLock, FileNamesKeepLongNamesApartAndStayStable) {
  const std::string shared(250, 'p');
  const struct {
    std::string name;
    std::string file;
  } rows[] = {
      {"com/example/Main", "com%2Fexample%2FMain.lock"},
      {"a.b_c-d", "a.b_c-d.lock"},
      {std::string(200, 'a'), std::string(200, 'a') + ".lock"},
      // Past 200 characters: the readable beginning and the hash of the whole name.
      {std::string(201, 'a'), std::string(200, 'a') + "-9A253EDA0CE95884.lock"},
      // The cut never splits an escape.
      {std::string(199, 'a') + "/////", std::string(199, 'a') + "-C490E6F21ED4010F.lock"},
  };
  for (const auto& row : rows) EXPECT_EQ(os::posix::LockFileName(row.name), row.file) << row.name.size();

  EXPECT_NE(os::posix::LockFileName(shared + "A"), os::posix::LockFileName(shared + "B"));
  // Every byte escaped: still within the system's 255 bytes for a name.
  EXPECT_LE(os::posix::LockFileName(std::string(1000, '/')).size(), 255u);
}

TEST(PosixInstanceLock, NamesSharingTheirFirst200CharactersLockApart) {
  TempDir dir;
  LockEnvironment env({{"XDG_RUNTIME_DIR", dir.path()}});
  const std::string shared = "org/example/" + std::string(240, 'x') + "/" + std::to_string(getpid());
  std::string place;
  ASSERT_TRUE(os::CreateNamedMutex(shared + "/First", place));
  EXPECT_TRUE(os::NamedMutexExists(shared + "/First"));
  EXPECT_FALSE(os::NamedMutexExists(shared + "/Second"));
  EXPECT_TRUE(os::CreateNamedMutex(shared + "/Second", place));
}

TEST(PosixInstanceLock, ALockHeldElsewhereIsAlreadyExistsNotAFailure) {
  TempDir dir;
  LockEnvironment env({{"XDG_RUNTIME_DIR", dir.path()}});
  std::string place;
  ASSERT_TRUE(os::CreateNamedMutex("com/example/Held", place));
  // A second open file description conflicts like another process would.
  EXPECT_FALSE(os::CreateNamedMutex("com/example/Held", place));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  EXPECT_EQ(place, dir.path() + "/corvid/com%2Fexample%2FHeld.lock");
}

TEST(PosixInstanceLock, TheLockFolderIsTheRuntimeFolderElseTheUsersCacheNeverTheTemporaryDirectory) {
  TempDir dir;
  const std::string run = dir.Make("run");
  const std::string home = dir.Make("home");
  const std::string tmp = dir.Make("tmp");
  const struct {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string folder;
    std::vector<std::string> madePrivate;
  } rows[] = {
      {"runtime folder", {{"XDG_RUNTIME_DIR", run}, {"HOME", home}}, run + "/corvid", {run + "/corvid"}},
      {"no runtime folder: cache home",
       {{"XDG_CACHE_HOME", dir.path() + "/cache"}, {"HOME", home}},
       dir.path() + "/cache/corvid",
       {dir.path() + "/cache", dir.path() + "/cache/corvid"}},
      {"runtime folder missing: ~/.cache",
       {{"XDG_RUNTIME_DIR", dir.path() + "/gone"}, {"HOME", home}},
       home + "/.cache/corvid",
       {home + "/.cache", home + "/.cache/corvid"}},
      {"relative values are ignored",
       {{"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", "cache"}, {"HOME", home + "/"}},
       home + "/.cache/corvid",
       {home + "/.cache/corvid"}},
  };
  for (const auto& row : rows) {
    auto values = row.env;
    values["TMPDIR"] = tmp;
    LockEnvironment env(values);
    std::string place;
    ASSERT_TRUE(os::CreateNamedMutex("Main", place)) << row.what;
    EXPECT_EQ(ModeOf(row.folder + "/Main.lock") & S_IFMT, static_cast<mode_t>(S_IFREG)) << row.what;
    for (const auto& folder : row.madePrivate) EXPECT_EQ(ModeOf(folder) & 0777, 0700u) << row.what << folder;
    std::system(("rm -rf '" + row.folder + "'").c_str());
  }
  // A folder there could have been made by anyone first.
  EXPECT_EQ(ModeOf(tmp + "/corvid-" + std::to_string(geteuid())), 0u);
}

TEST(PosixInstanceLock, ALockFolderThatIsNotTheUsersOwnRealFolderIsRefusedAndNamed) {
  TempDir dir;
  const std::string cache = dir.Make("cache");
  const std::string folder = cache + "/corvid";
  const std::string own = dir.Make("own");
  chmod(own.c_str(), 0700);
  const struct {
    const char* what;
    bool needsRoot;
    void (*plant)(const std::string& folder, const std::string& own);
  } rows[] = {
      {"symlink to a private folder", false,
       [](const std::string& f, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), f.c_str()), 0); }},
      {"folder open to others", false,
       [](const std::string& f, const std::string&) {
         ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
         ASSERT_EQ(chmod(f.c_str(), 0777), 0);
       }},
      {"a file", false,
       [](const std::string& f, const std::string&) { ASSERT_EQ(close(open(f.c_str(), O_CREAT | O_WRONLY, 0600)), 0); }},
      {"another user's folder", true,
       [](const std::string& f, const std::string&) {
         ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& row : rows) {
    if (row.needsRoot && geteuid() != 0) continue;
    row.plant(folder, own);
    LockEnvironment env({{"XDG_CACHE_HOME", cache}});
    std::string place;
    os::SetLastError(os::kErrorSuccess);
    EXPECT_FALSE(os::CreateNamedMutex("Main", place)) << row.what;
    EXPECT_EQ(place, folder) << row.what;
    EXPECT_NE(os::LastError(), os::kErrorSuccess) << row.what;
    EXPECT_NE(os::LastError(), os::kErrorAlreadyExists) << row.what;
    EXPECT_FALSE(os::NamedMutexExists("Main")) << row.what;
    EXPECT_EQ(ModeOf(own + "/Main.lock"), 0u) << row.what;
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

// In a child: closes the given descriptors, reserves them, and checks that
// each is the null device and that the next file opened gets a higher number.
int ReservedInChild(const std::vector<int>& closed, const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd : closed) close(fd);
    os::ReserveStandardStreams();
    struct stat null {};
    if (stat("/dev/null", &null) != 0) _exit(10);
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st {};
      if (fstat(fd, &st) != 0) _exit(20 + fd);
    }
    for (int fd : closed) {
      struct stat st {};
      fstat(fd, &st);
      if (!S_ISCHR(st.st_mode) || st.st_rdev != null.st_rdev) _exit(30 + fd);
      if (write(fd, "x", 1) != 1) _exit(40 + fd);
    }
    const int opened = open(file.c_str(), O_CREAT | O_RDWR, 0600);
    _exit(opened > 2 ? 0 : 50 + opened);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixProcess, ClosedStandardDescriptorsAreReservedOnTheNullDevice) {
  TempDir dir;
  const std::vector<std::vector<int>> rows = {{1}, {2}, {0}, {0, 1, 2}, {1, 2}, {}};
  for (const auto& closed : rows) {
    EXPECT_EQ(ReservedInChild(closed, dir.path() + "/lock"), 0) << closed.size();
  }
}

}  // namespace
