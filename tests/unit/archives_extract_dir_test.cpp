// The extraction folder of modes 1 and 2 is named by the stored main-class
// text; a stored text that is not one plain folder name must not lead the
// extraction (or the cleanup child) out of its folder.
#include <gtest/gtest.h>

#include "archives/archives.h"
#include "base/config.h"
#include "formats/packaged_table.h"
#include "os/error.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"

namespace corvid {
namespace {

// Each text is tried in modes 1, 2 and 7, which build a folder name from it, and then in mode 0,
// which ignores it. A refusal has to return false, leave 123 as the last error and let
// ExtractDirFailure give back the text itself, so that a report can show what was refused.
TEST(ExtractDirName, StoredTextsThatAreNoPlainFolderNameAreRefused) {
  struct Case {
    const char* stored;
    bool plain;
  };
  const Case cases[] = {
      {"4A5B6C", true}, {"..", false},      {".", false},    {"../escape", false}, {"..\\escape", false},
      {"a/b", false},   {"/tmp/abs", false}, {"C:x", false}, {"", false},
  };
  for (const Case& c : cases) {
    for (std::int32_t mode : {1, 2, 7}) {
      SCOPED_TRACE(std::string(c.stored) + " mode " + std::to_string(mode));
      fake::ResetMachine();
      // Cleared before each call, so that a 123 found afterwards was set by this refusal and is
      // not left over from the previous mode or text.
      os::SetLastError(0);
      std::string dir;
      EXPECT_EQ(DetermineExtractDir(mode, ".", c.stored, dir), c.plain);
      if (!c.plain) {
        EXPECT_EQ(os::LastError(), 123u);
        EXPECT_STREQ(ExtractDirFailure(c.stored), c.stored);
      }
    }
    std::string dir;
    EXPECT_TRUE(DetermineExtractDir(0, ".", c.stored, dir)) << "mode 0 doesn't use the text";
    EXPECT_EQ(dir, ".");
  }
}

TEST(ExtractDirName, ADamagedFolderNameStopsTheExtractionWithAReport) {
  fake::ResetMachine();
  gConfig.MsgAccessError = "Error accessing file/directory: %s";
  gConfig.MsgWriteError = "Error writing to file/directory: %s";
  gConfig.MainClassText = "..";
  gConfig.ClassPath = "a.jar";
  gConfig.ExtractDirMode = 1;
  fake::Get().blocks[kPackagedFileTableId] =
      BuildPackagedTable({PackagedFileInput{"x.jar", 1, std::vector<std::uint8_t>{'x'}}});
  const ExtractionResult extracted = ExtractPackagedFiles();
  EXPECT_EQ(gConfig.ClassPath, "a.jar");
  EXPECT_TRUE(extracted.ClassPath.empty());
  EXPECT_TRUE(fake::GetDisk().journal.empty()) << "something was written: " << fake::GetDisk().journal.front();
  EXPECT_NE(fake::Get().standardError.find("Error accessing file/directory: .."), std::string::npos)
      << fake::Get().standardError;
}

}  // namespace
}  // namespace corvid
