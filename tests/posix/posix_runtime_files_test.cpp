// The POSIX backend of the seams the runtime search adds: reading the head
// of a file, following links to a runtime's home, the library layouts, the
// registry views (absent) and the installed-runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/dynlib.h"
#include "os/file_reading.h"
#include "os/java_layout.h"
#include "os/registry.h"

#include "tests/posix/temp_dir.h"

namespace {

using corvid::testing::TempDir;

TEST(PosixFileReading, ReadsAtMostTheLimitAndRefusesFoldersAndMissingFiles) {
  TempDir dir;
  const std::string file = dir.Write("lib.so", std::string("\x7f" "ELF\x02rest", 9));
  std::string data;
  ASSERT_TRUE(os::ReadFileBytes(file, 5, data));
  EXPECT_EQ(data, std::string("\x7f" "ELF\x02", 5));
  ASSERT_TRUE(os::ReadFileBytes(file, 1000, data));
  EXPECT_EQ(data.size(), 9u);
  // Configuration texts may write "\" for "/".
  const std::string backslashed = dir.path() + "\\lib.so";
  ASSERT_TRUE(os::ReadFileBytes(backslashed, 4, data));
  EXPECT_EQ(data, "\x7f" "ELF");
  EXPECT_FALSE(os::ReadFileBytes(dir.path(), 10, data));
  EXPECT_FALSE(os::ReadFileBytes(dir.path() + "/missing", 10, data));
  EXPECT_EQ(data, "");
  EXPECT_FALSE(os::ReadFileBytes("", 10, data));
}

TEST(PosixFileReading, FollowsEveryLinkToTheRealPath) {
  TempDir dir;
  mkdir((dir.path() + "/jdk-17").c_str(), 0755);
  mkdir((dir.path() + "/jdk-17/bin").c_str(), 0755);
  const std::string java = dir.Write("jdk-17/bin/java", "");
  ASSERT_EQ(symlink((dir.path() + "/jdk-17").c_str(), (dir.path() + "/default").c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "/default/bin/java").c_str(), (dir.path() + "/java").c_str()), 0);
  std::string real;
  char* base = realpath(dir.path().c_str(), nullptr);
  const std::string root = base;
  std::free(base);
  ASSERT_TRUE(os::ResolveFileLinks(dir.path() + "/java", real));
  EXPECT_EQ(real, root + "/jdk-17/bin/java");
  ASSERT_TRUE(os::ResolveFileLinks(dir.path() + "/default", real));
  EXPECT_EQ(real, root + "/jdk-17");
  EXPECT_FALSE(os::ResolveFileLinks(dir.path() + "/missing", real));
  EXPECT_FALSE(os::ResolveFileLinks("", real));
}

TEST(PosixRuntimeLayouts, LibrariesOfNewAndOldHomesAndTheSystemFolder) {
  const auto layouts = os::RuntimeLibraryLayouts();
  ASSERT_GE(layouts.size(), 2u);
  EXPECT_EQ(layouts[0], "lib/server/libjvm.so");
  EXPECT_EQ(layouts[1], "lib/client/libjvm.so");
  EXPECT_STREQ(os::JavaCommandName(), "java");
  EXPECT_EQ(os::InstalledRuntimeFolders(), std::vector<std::string>{"/usr/lib/jvm"});
  os::RegistryKey key;
  EXPECT_EQ(os::OpenRegistryKeyForReading(os::RegistryRoot::LocalMachine, "Software\\JavaSoft\\JDK",
                                          os::RegistryView::Bits32, key),
            os::kErrorFileNotFound);
  EXPECT_EQ(key.Get(), nullptr);
}

}  // namespace
