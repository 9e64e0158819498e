// The one set of path helpers: either separator splits names, a root keeps
// its separator, joining writes the platform's own.
#include <gtest/gtest.h>

#include <string>

#include "os/paths.h"
#include "tests/fakes/fake_os.h"

namespace {

class OsPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
};

TEST_F(OsPathsTest, JoinWritesOneSeparatorOfThePlatform) {
  const struct {
    char separator;
    const char* folder;
    const char* relative;
    const char* joined;
  } rows[] = {
      {'\\', "C:\\jdk", "bin\\server\\jvm.dll", "C:\\jdk\\bin\\server\\jvm.dll"},
      {'\\', "C:\\jdk\\\\", "release", "C:\\jdk\\release"},
      {'\\', "C:\\", "release", "C:\\release"},
      {'\\', "C:/jdk/", "release", "C:/jdk\\release"},
      {'\\', "", "java.exe", "\\java.exe"},
      {'/', "/usr/lib/jvm/", "lib/server/libjvm.so", "/usr/lib/jvm/lib/server/libjvm.so"},
      {'/', "/", "java", "/java"},
      {'/', "jdk\\", "release", "jdk/release"},
  };
  for (const auto& row : rows) {
    fake::Get().pathSeparator = row.separator;
    EXPECT_EQ(os::JoinPath(row.folder, row.relative), row.joined) << row.folder << " + " << row.relative;
  }
}

TEST_F(OsPathsTest, PartsOfAPath) {
  const struct {
    const char* path;
    const char* parent;
    const char* name;
    const char* trimmed;
  } rows[] = {
      {"C:\\jdk\\bin\\java.exe", "C:\\jdk\\bin", "java.exe", "C:\\jdk\\bin\\java.exe"},
      {"/usr/lib/jvm/jdk/bin/", "/usr/lib/jvm/jdk", "", "/usr/lib/jvm/jdk/bin"},
      {"a/b\\c", "a/b", "c", "a/b\\c"},
      {"/java", "/", "java", "/java"},
      {"/", "/", "", "/"},
      {"C:\\", "", "", "C:\\"},
      {"C:\\\\", "", "", "C:\\"},
      {"java", "", "java", "java"},
      {"", "", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(os::ParentOf(row.path), row.parent) << row.path;
    EXPECT_EQ(os::FileNameOf(row.path), row.name) << row.path;
    std::string trimmed = row.path;
    os::TrimTrailingSeparators(trimmed);
    EXPECT_EQ(trimmed, row.trimmed) << row.path;
  }
}

TEST_F(OsPathsTest, NormalisingDropsDotsAndDoubledSeparators) {
  const struct {
    char separator;
    const char* path;
    const char* normal;
  } rows[] = {
      {'/', "/opt/app/./probe.jar", "/opt/app/probe.jar"},
      {'/', "/opt/app//lib/", "/opt/app/lib"},
      {'/', "/opt/app/lib/../x.jar", "/opt/app/x.jar"},
      {'/', "/opt/../../x", "/x"},
      {'/', "/..", "/"},
      {'/', "//", "/"},
      {'/', "lib\\sub\\..\\a.jar", "lib/a.jar"},
      {'/', "../lib/./a", "../lib/a"},
      {'/', "a/../..", ".."},
      {'/', "./", "."},
      {'/', "/x/y/../../..", "/"},
      {'/', "/a/..b/c.", "/a/..b/c."},
      {'/', "", ""},
      {'\\', "C:\\app\\.\\probe.jar", "C:\\app\\probe.jar"},
      {'\\', "C:/app//lib/", "C:\\app\\lib"},
      {'\\', "C:\\app\\lib\\..\\x.jar", "C:\\app\\x.jar"},
      {'\\', "C:\\..\\x", "C:\\x"},
      {'\\', "C:\\", "C:\\"},
      {'\\', "C:", "C:"},
      {'\\', "C:lib\\..\\a.jar", "C:a.jar"},
      {'\\', "\\\\server\\share\\..\\..\\x.jar", "\\\\server\\share\\x.jar"},
      {'\\', "//server/share/./lib/", "\\\\server\\share\\lib"},
      {'\\', "\\app\\.\\a", "\\app\\a"},
      {'\\', "\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\.\\b"},
      {'\\', "R&D; Tools\\lib\\.\\", "R&D; Tools\\lib"},
  };
  for (const auto& row : rows) {
    fake::Get().pathSeparator = row.separator;
    EXPECT_EQ(os::NormalisePath(row.path), row.normal) << row.path;
  }
}

TEST_F(OsPathsTest, ExecutableFolderIsItsPathUpToTheLastSeparator) {
  std::string folder = "untouched";
  fake::Get().modulePath = "C:\\Program Files\\app/corvid.exe";
  ASSERT_TRUE(os::ReadExecutableFolder(folder));
  EXPECT_EQ(folder, "C:\\Program Files\\app");

  folder = "untouched";
  fake::Get().modulePath = "corvid.exe";
  EXPECT_FALSE(os::ReadExecutableFolder(folder));
  EXPECT_EQ(folder, "untouched");

  fake::Get().modulePath = "C:\\app\\corvid.exe";
  fake::Get().modulePathFails = true;
  EXPECT_FALSE(os::ReadExecutableFolder(folder));
  EXPECT_EQ(folder, "untouched");
}

}  // namespace
