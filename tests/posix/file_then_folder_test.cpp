// The file-then-folder case against the real file system: the same table the
// fakes pass (tests/unit/fake_machine_test.cpp).
#include <gtest/gtest.h>

#include "tests/posix/temp_dir.h"
#include "tests/unit/file_then_folder_cases.h"

namespace {

TEST(PosixFileThenFolder, EveryQuestionAgreesAsOnTheFakes) {
  corvid::testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  corvid::testing::ExpectFileThenFolderAgree(dir.path(), '/');
}

}  // namespace
