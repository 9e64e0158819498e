// The fake machine is one disk: what one fake makes, every other one sees.
#include <gtest/gtest.h>

#include "os/ini.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"
#include "tests/unit/file_then_folder_cases.h"

namespace corvid {
namespace {

class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override { fake::ResetMachine(); }
  void TearDown() override { fake::ResetMachine(); }
};

TEST_F(FakeMachine, AFileThenAFolderAreSeenAlikeByEveryFake) {
  testing::ExpectFileThenFolderAgree("C:\\app", '\\');
  // The current directory followed the changes and came back.
  EXPECT_EQ(fake::Get().directoryChanges, (std::vector<std::string>{"C:\\app\\sub", "C:\\app", "C:\\app\\sub\\",
                                                                     "C:\\app", "C:\\app", "C:\\app"}));
}

TEST_F(FakeMachine, ArrangedFilesLieInFoldersThatExist) {
  fake::PutFile("C:\\jdk\\bin\\server\\jvm.dll", "image");
  EXPECT_EQ(os::QueryPathKind("C:\\jdk\\bin"), os::PathKind::Directory);
  EXPECT_TRUE(os::FileExists("C:\\jdk\\bin\\server\\jvm.dll"));
  EXPECT_TRUE(os::ChangeCurrentDirectory("C:\\jdk\\bin\\server"));
  EXPECT_EQ(testing::ListedNames("C:\\jdk\\bin"), (std::vector<std::string>{"../", "./", "server/"}));
  EXPECT_FALSE(os::RemoveEmptyDirectory("C:\\jdk\\bin\\server"));

  // An INI file has values only while it is there.
  fake::PutIniValue("C:\\app\\app.ini", "S", "k", "v");
  EXPECT_EQ(os::ReadIniString("C:\\app\\app.ini", "S", "k", 64), "v");
  EXPECT_TRUE(os::RemoveFile("C:\\app\\app.ini"));
  EXPECT_EQ(os::ReadIniString("C:\\app\\app.ini", "S", "k", 64), "");
}

}  // namespace
}  // namespace corvid
