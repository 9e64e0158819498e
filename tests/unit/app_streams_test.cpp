#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/streams.h"
#include "os/shell.h"
#include "service/service_java.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

class Streams : public JavaSideTest {
 protected:
  JNIEnv* env = fakevm::Env();
};

TEST_F(Streams, RedirectionByTargets) {
  const struct {
    const char* name;
    const char* out;
    const char* err;
    std::vector<std::string> files;  // file streams opened, in order
    bool shared;
  } cases[] = {
      {"two files", "out.log", "err.log", {"out.log", "err.log"}, false},
      {"one file for both", "both.log", "both.log", {"both.log"}, true},
      {"names differing in case", "Both.log", "both.log", {"Both.log", "both.log"}, false},
      {"only standard error", nullptr, "err.log", {"err.log"}, false},
      {"only standard output", "out.log", nullptr, {"out.log"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    ASSERT_TRUE(RedirectStandardStreams(env, c.out, c.out ? "setOut" : nullptr, c.err,
                                        c.err ? "setErr" : nullptr));
    const auto& vm = fakevm::Get();
    std::vector<std::string> files;
    for (const auto* stream : vm.fileStreams) files.push_back(stream->path);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(vm.out != nullptr, c.out != nullptr);
    EXPECT_EQ(vm.err != nullptr, c.err != nullptr);
    if (c.out != nullptr && c.err != nullptr) {
      EXPECT_EQ(vm.out == vm.err, c.shared);
    }
    for (const auto& call : vm.calls) {
      if (call.rfind("NewObject java/io/FileOutputStream", 0) == 0) {
        EXPECT_NE(call.find(" truncate"), std::string::npos) << call;
      }
    }
  }
}

TEST_F(Streams, CaptureRedirectionSharesOneStreamForOneTarget) {
  const char* pipe = "\\\\.\\pipe\\4242";
  ASSERT_TRUE(RedirectCapturedStreams(env, pipe, pipe));
  ASSERT_EQ(fakevm::Get().fileStreams.size(), 1u);
  EXPECT_EQ(fakevm::Get().fileStreams[0]->path, pipe);
  EXPECT_EQ(fakevm::Get().out, fakevm::Get().err);

  testing::ResetLauncherState();
  ASSERT_TRUE(RedirectCapturedStreams(env, nullptr, pipe));
  EXPECT_EQ(fakevm::Get().out, nullptr);
  EXPECT_NE(fakevm::Get().err, nullptr);
  EXPECT_TRUE(RedirectCapturedStreams(env, nullptr, nullptr));
}

TEST_F(Streams, NoSetterMeansNoJniCallAtAll) {
  ASSERT_TRUE(RedirectStandardStreams(env, "a.log", nullptr, "b.log", nullptr));
  EXPECT_TRUE(fakevm::Get().calls.empty());
}

TEST_F(Streams, AFileThatCannotBeOpenedFailsTheRedirection) {
  fakevm::Get().unopenableFiles.insert("missing/out.log");
  EXPECT_FALSE(RedirectStandardStreams(env, "missing/out.log", "setOut", "missing/out.log", "setErr"));
  EXPECT_EQ(Err(), "Error instantiating object: java/io/FileOutputStream\n");
  EXPECT_EQ(fakevm::Get().describeCalls, 1);
  EXPECT_EQ(fakevm::Get().out, nullptr);
}

TEST_F(Streams, LookupFailuresNameWhatWasMissing) {
  const struct {
    const char* name;
    void (*arrange)();
    const char* report;
  } cases[] = {
      {"System", [] { fakevm::Get().classes.erase("java/lang/System"); }, "Error locating class: java/lang/System\n"},
      {"file stream class", [] { fakevm::Get().classes.erase("java/io/FileOutputStream"); },
       "Error locating class: java/io/FileOutputStream\n"},
      {"file stream constructor", [] { fakevm::Get().missingMethods.insert("java/io/FileOutputStream.<init>"); },
       "Error locating method: java/io/FileOutputStream(String, boolean)\n"},
      {"print stream class", [] { fakevm::Get().classes.erase("java/io/PrintStream"); },
       "Error locating class: java/io/PrintStream\n"},
      {"print stream constructor", [] { fakevm::Get().missingMethods.insert("java/io/PrintStream.<init>"); },
       "Error locating method: java/io/PrintStream(java/io/OutputStream)\n"},
      {"setter", [] { fakevm::Get().missingMethods.insert("java/lang/System.setOut"); },
       "Error locating method: setOut\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    c.arrange();
    EXPECT_FALSE(RedirectStandardStreams(env, "out.log", "setOut", nullptr, nullptr));
    EXPECT_EQ(Err(), c.report);
  }
}

TEST_F(Streams, LauncherPropertiesInOrder) {
  fake::Get().currentDirectory = "C:\\J\xC3\xBCrgen\\\xF0\x9F\x98\x80";
  fake::Get().modulePath = "C:\\app\\corvid.exe";
  auto& folders = fake::JavaOs().specialFolders;
  folders[os::kFolderAppData] = "C:\\Users\\me\\AppData\\Roaming";
  folders[os::kFolderPersonal] = "C:\\Users\\me\\Documents";
  ASSERT_TRUE(SetLauncherProperties(env));
  const std::vector<std::pair<std::string, std::u16string>> expected = {
      {"user.dir", u"C:\\J\u00FCrgen\\\U0001F600"},
      {"corvid.exe.path", u"C:\\app\\corvid.exe"},
      {"corvid.csidl.appdata", u"C:\\Users\\me\\AppData\\Roaming"},
      {"corvid.csidl.personal", u"C:\\Users\\me\\Documents"},
  };
  EXPECT_EQ(fakevm::Get().properties, expected);
  // Strings are made from UTF-16, never from the UTF-8 bytes.
  for (const auto& call : fakevm::Get().calls) EXPECT_EQ(call.rfind("NewStringUTF", 0), std::string::npos);
}

TEST_F(Streams, WithoutTheShellLookupOnlyTheFirstTwoPropertiesAreSet) {
  fake::JavaOs().shellAvailable = false;
  fake::JavaOs().specialFolders[os::kFolderAppData] = "C:\\x";
  ASSERT_TRUE(SetLauncherProperties(env));
  ASSERT_EQ(fakevm::Get().properties.size(), 2u);
  EXPECT_EQ(fakevm::Get().properties[1].first, "corvid.exe.path");
}

TEST_F(Streams, PropertyFailures) {
  const struct {
    const char* name;
    void (*arrange)();
    const char* report;
  } cases[] = {
      {"current directory", [] { fake::Get().currentDirectoryFails = true; },
       "Error accessing file/directory: CURRENT_DIR\n\nReason: Access is denied.\r\n\n"},
      {"executable path", [] { fake::Get().modulePathFails = true; },
       "Error accessing file/directory: CURRENT_EXE\n\nReason: \n"},
      {"string", [] { fakevm::Get().failingString = "user.dir"; }, "Error instantiating object: java/lang/String\n"},
      {"setProperty missing", [] { fakevm::Get().missingMethods.insert("java/lang/System.setProperty"); },
       "Error locating method: setProperty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    c.arrange();
    EXPECT_FALSE(SetLauncherProperties(env));
    EXPECT_EQ(Err(), c.report);
  }
}

}  // namespace
}  // namespace corvid
