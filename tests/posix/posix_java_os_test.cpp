// The POSIX backend of the seams the Java side uses, against the real
// file system and loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "os/directory.h"
#include "os/dynlib.h"
#include "os/error.h"
#include "os/java_layout.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/shell.h"

#include "tests/posix/temp_dir.h"

namespace {

using corvid::testing::TempDir;

std::map<std::string, bool> List(const std::string& directory) {
  std::map<std::string, bool> entries;
  os::DirectoryEntry entry;
  const os::DirectoryListing listing(os::OpenDirectoryListing(directory, entry));
  if (!listing) return entries;
  do {
    entries[entry.name] = entry.isDirectory;
  } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
  EXPECT_EQ(os::LastError(), os::kErrorNoMoreFiles);
  return entries;
}

TEST(PosixDirectory, ListsEntriesWithLinksToDirectoriesAsDirectories) {
  TempDir dir;
  dir.Make("lib");
  dir.Write("lib/a.jar", "x");
  dir.Make("lib/sub");
  ASSERT_EQ(symlink("sub", (dir.path() + "/lib/link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir.path() + "/lib/broken.jar").c_str()), 0);
  const auto entries = List(dir.path() + "\\lib");
  const std::map<std::string, bool> expected = {{".", true},     {"..", true},   {"a.jar", false},
                                                {"sub", true},   {"link", true}, {"broken.jar", false}};
  EXPECT_EQ(entries, expected);

  os::FileIdentity sub;
  os::FileIdentity link;
  os::FileIdentity lib;
  ASSERT_TRUE(os::ReadFileIdentity(dir.path() + "/lib/sub", sub));
  ASSERT_TRUE(os::ReadFileIdentity(dir.path() + "/lib/link", link));
  ASSERT_TRUE(os::ReadFileIdentity(dir.path() + "/lib", lib));
  EXPECT_EQ(sub, link);
  EXPECT_FALSE(sub == lib);

  EXPECT_EQ(os::QueryPathKind(dir.path() + "/lib/link"), os::PathKind::Directory);
  EXPECT_EQ(os::QueryPathKind(dir.path() + "\\lib\\a.jar"), os::PathKind::Other);
  EXPECT_EQ(os::QueryPathKind(dir.path() + "/lib/broken.jar"), os::PathKind::Missing);
}

TEST(PosixDirectory, ListingFailuresCarryWin32Codes) {
  TempDir dir;
  os::DirectoryEntry entry;
  EXPECT_EQ(os::OpenDirectoryListing(dir.path() + "/missing", entry), nullptr);
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  const std::string file = dir.Write("file", "x");
  EXPECT_EQ(os::OpenDirectoryListing(file, entry), nullptr);
  EXPECT_EQ(os::LastError(), os::kErrorPathNotFound);
  // The root lost its "/" as a directory text still lists the root.
  os::ListingHandle root = os::OpenDirectoryListing("", entry);
  ASSERT_NE(root, nullptr);
  os::CloseDirectoryListing(root);
}

TEST(PosixDirectory, AbsolutePathsAreNormalised) {
  TempDir dir;
  std::string current;
  ASSERT_TRUE(os::ReadCurrentDirectory(current));
  ASSERT_TRUE(os::ChangeCurrentDirectory(dir.path()));
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"lib\\a.jar", dir.path() + "/lib/a.jar"}, {".", dir.path()},
      {"./lib//x/", dir.path() + "/lib/x"},      {"../up", dir.path() + "/../up"},
      {"/abs/./p", "/abs/p"},                    {"/", "/"},
  };
  for (const auto& c : cases) {
    std::string absolute;
    ASSERT_TRUE(os::MakeAbsolutePath(c.path, absolute));
    EXPECT_EQ(absolute, c.expected) << c.path;
  }
  EXPECT_TRUE(os::ChangeCurrentDirectory(current));
  EXPECT_EQ(os::ClassPathSeparator(), ':');
  EXPECT_EQ(os::NativePathText("lib\\sub\\a.jar"), "lib/sub/a.jar");
}

TEST(PosixShell, SpecialFoldersFollowXdgAndMustExist) {
  TempDir dir;
  const std::string home = dir.Make("home");
  dir.Make("home/.config");
  const std::string data = dir.Make("data");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  ASSERT_TRUE(os::LoadShellFolders());
  std::string path;
  ASSERT_TRUE(os::ReadSpecialFolder(os::kFolderAppData, path));
  EXPECT_EQ(path, home + "/.config");
  ASSERT_TRUE(os::ReadSpecialFolder(os::kFolderLocalAppData, path));
  EXPECT_EQ(path, data);
  EXPECT_FALSE(os::ReadSpecialFolder(os::kFolderPersonal, path));
  EXPECT_FALSE(os::ReadSpecialFolder(99, path));
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  if (oldHome != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(PosixDynlib, LoadFailuresCarryTheLoadersReason) {
  TempDir dir;
  const std::string file = dir.Write("text.so", "not a library");
  std::string reason;
  EXPECT_EQ(os::LoadDynamicLibrary(file, reason), nullptr);
  EXPECT_NE(reason.find("text.so"), std::string::npos) << reason;
  EXPECT_EQ(os::LoadDynamicLibrary(dir.path() + "/missing.so", reason), nullptr);
  EXPECT_NE(reason.find("missing.so"), std::string::npos) << reason;
  EXPECT_STREQ(os::JavaHomeRuntimeLibrary(), "/lib/server/libjvm.so");
}

TEST(PosixRegistry, EveryKeyIsMissing) {
  os::RegistryKey key;
  EXPECT_EQ(os::OpenRegistryKeyForReading(os::RegistryRoot::LocalMachine, "Software\\JavaSoft\\Java Runtime Environment",
                                          os::RegistryView::Default, key),
            os::kErrorFileNotFound);
  EXPECT_EQ(key.Get(), nullptr);
}

}  // namespace
