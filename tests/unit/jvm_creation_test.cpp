#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/jvm_creation.h"
#include "service/hooks.h"
#include "tests/fakes/fake_console_screen.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

constexpr const char* kPrivateRuntime = "JRE\\bin\\client\\jvm.dll";
constexpr const char* kDefaultClassPath =
    "tessary.jar;lib\\core.jar;lib\\util.jar;lib\\log.jar;lib\\xml.jar;lib\\json.jar;lib\\net.jar;"
    "lib\\db.jar;lib\\ui.jar;lib\\help.jar;lib\\print.jar;lib\\report.jar;lib\\extra.jar;help";

// What the shipped configuration tells jps and jcmd: the main class and the
// AppOptions words that main receives.
constexpr const char* kJavaCommand = "-Dsun.java.command=app.Main -debug";

std::vector<std::string> OptionTexts() {
  std::vector<std::string> texts;
  for (const auto& option : fakevm::Get().options) texts.push_back(option.text);
  return texts;
}

std::string Absolute(const std::string& list, const std::string& folder) {
  std::string out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(';', start);
    const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += (out.empty() ? "" : ";") + folder + "\\" + entry;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class VmCreation : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    fakevm::InstallLibrary(kPrivateRuntime);
  }
};

TEST_F(VmCreation, DefaultConfigurationPassesThreeOptions) {
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  const auto& vm = fakevm::Get();
  EXPECT_EQ(vm.createCalls, 1);
  EXPECT_EQ(vm.createVersion, JNI_VERSION_1_2);
  EXPECT_EQ(vm.ignoreUnrecognized, JNI_FALSE);
  EXPECT_EQ(OptionTexts(), (std::vector<std::string>{"-Xmx192m", "-Dsun.java2d.accthreshold=5000",
                                                      std::string("-Djava.class.path=") + kDefaultClassPath,
                                                      kJavaCommand}));
  for (const auto& option : vm.options) EXPECT_EQ(option.extraInfo, nullptr);
  EXPECT_EQ(gJava.Vm, fakevm::Vm());
  EXPECT_EQ(gJava.Env, fakevm::Env());
  EXPECT_FALSE(gJava.NonNtPlatform);
  EXPECT_EQ(gConfig.JvmPath, kPrivateRuntime);
  EXPECT_EQ(fake::JavaOs().loadedPaths, std::vector<std::string>{kPrivateRuntime});
  EXPECT_EQ(Err(), "");
}

TEST_F(VmCreation, ALateChangeToAnotherDirectoryTellsTheVmItsUserDir) {
  const struct {
    const char* name;
    bool early;
    bool useStart;
    const char* workingDirectory;
    const char* expectedUserDir;  // "" when no option is due
  } cases[] = {
      {"start directory elsewhere", false, true, "", "C:\\start"},
      {"start directory is the exe folder", false, true, "C:\\work", ""},
      {"working directory elsewhere", false, false, "C:\\work", "C:\\work"},
      {"relative working directory", false, false, "work", "C:\\app\\work"},
      {"working directory is the exe folder", false, false, "C:\\app\\", ""},
      {"no working directory", false, false, "", ""},
      {"early change", true, true, "C:\\work", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    fake::Get().currentDirectory = "C:\\app";
    gConfig.StartDirectory = std::string(c.name) == "start directory elsewhere" ? "C:\\start" : "C:\\app";
    gConfig.EarlyWorkingDirectory = c.early;
    gConfig.UseStartDirectory = c.useStart;
    gConfig.WorkingDirectory = c.workingDirectory;
    if (c.early) fakevm::InstallLibrary(kPrivateRuntime);
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
    const auto texts = OptionTexts();
    if (*c.expectedUserDir == '\0') {
      ASSERT_EQ(texts.size(), 4u);
      EXPECT_EQ(texts[2], std::string("-Djava.class.path=") + kDefaultClassPath);
      EXPECT_EQ(texts[3], kJavaCommand);
    } else {
      // The class path entries resolve against the folder current now, as
      // they would have without the change.
      ASSERT_EQ(texts.size(), 5u);
      EXPECT_EQ(texts[2], "-Djava.class.path=" + Absolute(kDefaultClassPath, "C:\\app"));
      EXPECT_EQ(texts[3], std::string("-Duser.dir=") + c.expectedUserDir);
      EXPECT_EQ(texts[4], kJavaCommand);
    }
  }
}

TEST_F(VmCreation, UnderTheServiceTheHooksComeLastAndTheProcessGetsAConsole) {
  gRunMode = RunMode::Service;
  gConfig.StartDirectory = "C:\\Windows\\system32";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  const auto& options = fakevm::Get().options;
  ASSERT_EQ(options.size(), 8u);
  EXPECT_EQ(options[3].text, "-Duser.dir=C:\\Windows\\system32");
  // Under the service main receives the service's arguments (none here,
  // so AppOptions' words).
  EXPECT_EQ(options[4].text, kJavaCommand);
  EXPECT_EQ(options[5].text, "vfprintf");
  EXPECT_EQ(options[5].extraInfo, reinterpret_cast<void*>(VfprintfHook));
  EXPECT_EQ(options[6].text, "abort");
  EXPECT_EQ(options[6].extraInfo, reinterpret_cast<void*>(AbortHook));
  EXPECT_EQ(options[7].text, "exit");
  EXPECT_EQ(options[7].extraInfo, reinterpret_cast<void*>(ExitHook));
  EXPECT_EQ(fake::ConsoleScreen().allocations, 1);

  // Started in the executable's folder: the three hooks follow the four
  // options; an ordinary run has neither hooks nor a console of its own.
  testing::ResetLauncherState();
  fakevm::InstallLibrary(kPrivateRuntime);
  gRunMode = RunMode::Service;
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(fakevm::Get().options.size(), 7u);
  testing::ResetLauncherState();
  fakevm::InstallLibrary(kPrivateRuntime);
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(fake::ConsoleScreen().allocations, 0);

  // An option text that yields nothing: the application's name and the
  // hook records alone.
  testing::ResetLauncherState();
  fakevm::InstallLibrary(kPrivateRuntime);
  gRunMode = RunMode::Service;
  gConfig.JvmOptions = "";
  gConfig.ClassPath = "";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(OptionTexts(), (std::vector<std::string>{kJavaCommand, "vfprintf", "abort", "exit"}));
}

TEST_F(VmCreation, OptionTextsSplitAtSpacesKeepingQuotedParts) {
  gConfig.JvmOptions = "-Dname=\"two words\"  \"-Dpath=C:\\Program Files\\x\" -Xss1m\t-Dtab=1";
  gConfig.ClassPath = "C:\\My Apps\\a.jar;b.jar";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  // A value quoted on its own keeps its quotes; a whole quoted option loses
  // them; the empty option of two spaces is not passed (the VM refuses an
  // empty one); a tab does not separate.
  EXPECT_EQ(OptionTexts(), (std::vector<std::string>{"-Dname=\"two words\"", "-Dpath=C:\\Program Files\\x",
                                                      "-Xss1m\t-Dtab=1",
                                                      "-Djava.class.path=C:\\My Apps\\a.jar;b.jar", kJavaCommand}));
}

TEST_F(VmCreation, OptionsThatExpandToNothingAreNotPassed) {
  fake::Get().environment["EMPTY"] = "";
  gConfig.JvmOptions = "%NO_SUCH_VAR% -Dx=1 %EMPTY%  \"%NO_SUCH_VAR%\" -Dy=%NO_SUCH_VAR% %NO_SUCH_VAR%";
  gConfig.ClassPath = "x.jar;%CLASSPATH%";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(OptionTexts(), (std::vector<std::string>{"-Dx=1", "-Dy=", "-Djava.class.path=x.jar", kJavaCommand}));
}

TEST_F(VmCreation, ALateChangeResolvesTheCreationPathsInTheExecutablesFolder) {
  const struct {
    const char* name;
    const char* startDirectory;
    bool early;
    std::vector<std::string> expected;
  } cases[] = {
      {"started elsewhere", "C:\\start", false,
       {"-javaagent:C:\\app\\agent.jar=x", "-XX:SharedArchiveFile=C:\\app\\app.jsa", "-XX:HeapDumpPath=dump-%p.hprof",
        "-Dlog=logs\\app.log", "-Djava.class.path=C:\\app\\classes", "-Duser.dir=C:\\start", kJavaCommand}},
      {"started in its folder", "C:\\app", false,
       {"-javaagent:agent.jar=x", "-XX:SharedArchiveFile=app.jsa", "-XX:HeapDumpPath=dump-%p.hprof",
        "-Dlog=logs\\app.log", "-Djava.class.path=classes", kJavaCommand}},
      {"early change", "C:\\start", true,
       {"-javaagent:agent.jar=x", "-XX:SharedArchiveFile=app.jsa", "-XX:HeapDumpPath=dump-%p.hprof",
        "-Dlog=logs\\app.log", "-Djava.class.path=classes", kJavaCommand}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    fake::Get().currentDirectory = "C:\\app";
    fake::Get().environment["AGENT"] = "agent.jar";
    fake::Get().environment["CPVAR"] = "classes";
    gConfig.StartDirectory = c.startDirectory;
    gConfig.EarlyWorkingDirectory = c.early;
    gConfig.WorkingDirectory = c.early ? "C:\\app" : "";
    gConfig.JvmOptions = "-javaagent:%AGENT%=x -XX:SharedArchiveFile=app.jsa -XX:HeapDumpPath=dump-%p.hprof "
                         "-Dlog=logs\\app.log";
    gConfig.ClassPath = "%CPVAR%";
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
    EXPECT_EQ(OptionTexts(), c.expected);
  }
}

TEST_F(VmCreation, JdkJavaOptionsComeFirstForRuntimesOfJava9AndLater) {
  const struct {
    const char* release;  // nullptr: the runtime has no release file
    bool applied;
  } cases[] = {{"17.0.2", true}, {"9", true}, {"1.8.0_392", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release != nullptr ? c.release : "no release file");
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    if (c.release != nullptr) fake::PutFile("JRE\\release", std::string("JAVA_VERSION=\"") + c.release + "\"\n");
    fake::Get().environment["JDK_JAVA_OPTIONS"] = "-Dx=env '-Dy=a b' -Xmx64m";
    gConfig.JvmOptions = "-Dx=configured";
    gConfig.ClassPath = "a.jar";
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
    // Later options win in the VM, so the configured ones override these.
    const std::vector<std::string> configured = {"-Dx=configured", "-Djava.class.path=a.jar", kJavaCommand};
    std::vector<std::string> expected = configured;
    if (c.applied) expected.insert(expected.begin(), {"-Dx=env", "-Dy=a b", "-Xmx64m"});
    EXPECT_EQ(OptionTexts(), expected);
    EXPECT_EQ(Err(), c.applied ? "NOTE: Picked up JDK_JAVA_OPTIONS: -Dx=env '-Dy=a b' -Xmx64m\n" : "");
    UnloadJavaVm();
  }
  // A refusal starts no VM.
  testing::ResetLauncherState();
  fakevm::InstallLibrary(kPrivateRuntime);
  fake::PutFile("JRE\\release", "JAVA_VERSION=\"21\"\n");
  fake::Get().environment["JDK_JAVA_OPTIONS"] = "-jar app.jar";
  EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(fakevm::Get().createCalls, 0);
  EXPECT_EQ(Err(), "NOTE: Picked up JDK_JAVA_OPTIONS: -jar app.jar\n"
                   "Error: Option -jar is not allowed in environment variable JDK_JAVA_OPTIONS\n");
}

TEST_F(VmCreation, FailuresAreReportedOnce) {
  const struct {
    const char* name;
    void (*arrange)();
    const char* report;
  } cases[] = {
      {"version query", [] { fake::JavaOs().platformQueryFails = true; },
       "Internal error RC0000040\n\nReason: \n"},
      {"no runtime", [] { fake::JavaOs().libraries.clear(); fake::GetDisk().files.clear(); },
       "Unable to locate suitable Java Runtime Environment on this machine.\n"
       "Set CORVID_DEBUG=1 to see where Java was looked for.\n"},
      {"not a library",
       [] {
         fake::JavaOs().libraries.clear();
         fake::PutFile(kPrivateRuntime, "text");
       },
       "Unable to load JVM: JRE\\bin\\client\\jvm.dll\n\nReason: not a library: JRE\\bin\\client\\jvm.dll\n"},
      {"library without the default-arguments entry", [] { fakevm::InstallLibrary(kPrivateRuntime, false); },
       "Unable to locate JNI interfaces in JRE\\bin\\client\\jvm.dll\n"},
      {"VM refuses", [] { fakevm::Get().createResult = -6; },
       "Unable to create JVM instance using JRE\\bin\\client\\jvm.dll\n"},
      {"early directory missing",
       [] {
         gConfig.EarlyWorkingDirectory = true;
         gConfig.WorkingDirectory = "C:\\missing";
       },
       "Error accessing file/directory: C:\\missing\n\nReason: The system cannot find the file specified.\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    c.arrange();
    EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
    EXPECT_EQ(Err(), c.report);
    EXPECT_EQ(gJava.Vm, nullptr);
  }
}

TEST_F(VmCreation, EarlyWorkingDirectoryChangesBeforeTheSearch) {
  gConfig.EarlyWorkingDirectory = true;
  gConfig.WorkingDirectory = "C:\\work";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_EQ(fake::Get().directoryChanges, std::vector<std::string>{"C:\\work"});
}

TEST_F(VmCreation, PlatformOutsideTheNtFamilyIsRecorded) {
  fake::JavaOs().platformId = 1;
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  EXPECT_TRUE(gJava.NonNtPlatform);
}

TEST_F(VmCreation, UnloadDetachesDestroysAndFrees) {
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  fakevm::Get().calls.clear();
  UnloadJavaVm();
  EXPECT_EQ(fakevm::Get().calls, (std::vector<std::string>{"DetachCurrentThread", "DestroyJavaVM"}));
  ASSERT_EQ(fake::JavaOs().freedLibraries.size(), 1u);
  EXPECT_EQ(fake::JavaOs().freedLibraries[0], &fake::JavaOs().libraries[kPrivateRuntime]);
  EXPECT_EQ(gJava.Vm, nullptr);
}

TEST_F(VmCreation, WorkingDirectoryChangeEarlyAndLate) {
  const struct {
    const char* name;
    bool early;
    bool useStart;
    const char* workingDirectory;
    bool ok;
    std::vector<std::string> changes;
  } cases[] = {
      {"early, nothing configured", true, true, "", true, {}},
      {"early ignores UseStartDirectory", true, true, "C:\\work", true, {"C:\\work"}},
      {"late with UseStartDirectory", false, true, "C:\\work", true, {"C:\\start"}},
      {"late without it", false, false, "C:\\work", true, {"C:\\work"}},
      {"late, nothing configured", false, false, "", true, {}},
      {"missing directory", false, false, "C:\\missing", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    gConfig.StartDirectory = "C:\\start";
    gConfig.UseStartDirectory = c.useStart;
    gConfig.WorkingDirectory = c.workingDirectory;
    EXPECT_EQ(ChangeWorkingDirectory(c.early), c.ok);
    EXPECT_EQ(fake::Get().directoryChanges, c.changes);
    EXPECT_EQ(Err().empty(), c.ok);
  }
}

}  // namespace
}  // namespace corvid
