// The service where the manager is systemd, against the fakes: the unit's
// name and text, installation and removal with and without a reachable
// systemd, readiness in the run, and the exit code that tells systemd how
// the run ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_commands.h"
#include "service/service_runtime.h"
#include "service/service_java.h"
#include "service/systemd_unit.h"
#include "tests/fakes/fake_service_manager.h"
#include "tests/unit/service_test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;
using service_testing::SetField;
using Commands = std::vector<std::vector<std::string>>;

TEST(SystemdUnitName, EscapesAsSystemdDoes) {
  const struct {
    const char* name;
    const char* unit;
  } cases[] = {
      {"CorvidTest", "CorvidTest.service"},
      {"a/b", "a-b.service"},
      {"with space", "with\\x20space.service"},
      {"my-app", "my-app.service"},
      {"-lead", "\\x2dlead.service"},
      {".hidden.x", "\\x2ehidden.x.service"},
      {"k:v_w", "k:v_w.service"},
      {"\xC3\xA9", "\\xc3\\xa9.service"},
      {"../x", "\\x2e.-x.service"},
      {"a\\b", "a\\x5cb.service"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemdUnitName(c.name), c.unit) << c.name;
}

TEST(SystemdUnitName, LongNamesStayWithinTheLimitAndApart) {
  const std::string a = std::string(299, 'y') + "1";
  const std::string b = std::string(299, 'y') + "2";
  EXPECT_EQ(SystemdUnitName(a).size(), 255u);
  EXPECT_NE(SystemdUnitName(a), SystemdUnitName(b));
  // A cut stem never ends inside an escape: 4 bytes each, so at most 230.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";
  const std::string unit = SystemdUnitName(wide);
  ASSERT_LE(unit.size(), 255u);
  const std::string stem = unit.substr(0, unit.size() - std::string("-0123456789abcdef.service").size());
  EXPECT_EQ(stem.size() % 4, 0u) << unit;
  EXPECT_EQ(stem, SystemdUnitName(wide.substr(0, stem.size() / 4)).substr(0, stem.size()));
  // Exactly at the limit: no hash.
  EXPECT_EQ(SystemdUnitName(std::string(247, 'z')), std::string(247, 'z') + ".service");
  EXPECT_NE(SystemdUnitName(std::string(248, 'z')).find('-'), std::string::npos);
}

TEST(QuoteUnitArgument, QuotesEveryByteSoSystemdReadsItBack) {
  const struct {
    const char* text;
    bool program;
    const char* quoted;
  } cases[] = {
      {"/opt/my app/corvid", true, "\"/opt/my app/corvid\""},
      {"100% $HOME", true, "\"100%% $HOME\""},
      {"100% $HOME", false, "\"100%% $$HOME\""},
      {"say \"hi\" \\ now", false, "\"say \\\"hi\\\" \\\\ now\""},
      {"tab\tnew\nline\x7F", false, "\"tab\\x09new\\x0aline\\x7f\""},
      {"\xC3\xA9", true, "\"\\xc3\\xa9\""},
      {"", false, "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteUnitArgument(c.text, c.program), c.quoted) << c.text;
  EXPECT_TRUE(UnitProgramPathAccepted("/opt/my app/100% $x/\xC3\xA9"));
  for (const char* refused : {"/opt/it's", "/opt/\"q\"", "/opt/a\\b", "/opt/a\nb"}) {
    EXPECT_FALSE(UnitProgramPathAccepted(refused)) << refused;
  }
}

UnitSettings Settings() {
  UnitSettings s;
  s.description = "Orders";
  s.executable = "/opt/orders/corvid";
  s.serviceSwitch = "-startlauncherinservicemode";
  return s;
}

TEST(BuildSystemdUnit, WritesTheWholeUnit) {
  EXPECT_EQ(BuildSystemdUnit(Settings()),
            "[Unit]\n"
            "Description=Orders\n"
            "\n[Service]\n"
            "Type=notify\n"
            "ExecStart=\"/opt/orders/corvid\" \"-startlauncherinservicemode\"\n"
            "WorkingDirectory=/opt/orders\n"
            "TimeoutStopSec=40\n"
            "KillMode=mixed\n"
            "\n[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(BuildSystemdUnit, SettingsChangeTheirLines) {
  const struct {
    void (*change)(UnitSettings&);
    const char* present;  // a line that must be there
    const char* absent;   // a text that must not
  } cases[] = {
      {[](UnitSettings& s) { s.perUser = true; }, "WantedBy=default.target\n", "multi-user"},
      {[](UnitSettings& s) { s.manualStart = true; }, "KillMode=mixed\n", "[Install]"},
      {[](UnitSettings& s) { s.dependencies = "a;;b.target;Tcpip;"; },
       "After=a.service b.target Tcpip.service\nWants=a.service b.target Tcpip.service\n", "After= "},
      {[](UnitSettings& s) { s.dependencies = "bad name.target;x/y"; },
       "After=bad\\x20name.target.service x-y.service\n", "bad name"},
      {[](UnitSettings& s) { s.dependencies = ";;"; }, "Description=Orders\n", "After="},
      {[](UnitSettings& s) { s.description = " two\nlines 50%\\\\"; }, "Description=two lines 50%%\n", "\\"},
      {[](UnitSettings& s) { s.description = "bad \xFF utf8 \xC3\xA9"; }, "Description=bad ? utf8 ??\n", "\xFF"},
      {[](UnitSettings& s) { s.executable = "/opt/50%/corvid"; }, "WorkingDirectory=/opt/50%%\n", "50%/"},
      {[](UnitSettings& s) { s.executable = "/opt/line\nbreak/corvid"; }, "KillMode=mixed\n", "WorkingDirectory"},
      {[](UnitSettings& s) { s.executable = "/corvid"; }, "WorkingDirectory=/\n", "WorkingDirectory=\n"},
  };
  for (const auto& c : cases) {
    UnitSettings s = Settings();
    c.change(s);
    const std::string unit = BuildSystemdUnit(s);
    EXPECT_NE(unit.find(c.present), std::string::npos) << unit;
    EXPECT_EQ(unit.find(c.absent), std::string::npos) << unit;
  }
}

class SystemdCommandsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    fake::ServiceManager().unitFiles = true;
    fake::Get().modulePath = "/opt/orders/corvid";
  }
  bool Dispatch(const char* sw) {
    std::string program = "corvid";
    std::string argument = sw;
    char* argv[] = {program.data(), argument.data(), nullptr};
    return DispatchServiceCommand(2, argv, ExtractionResult(), exitCode);
  }
  static std::string Out() { return fake::Get().standardOutput; }
  static std::string Err() { return fake::Get().standardError; }
  static const std::map<std::string, std::string>& Units() { return fake::ServiceManager().units; }
  int exitCode = 12345;
};

TEST_F(SystemdCommandsTest, InstallWritesTheUnitAndEnablesItWhenSystemdIsThere) {
  fake::ServiceManager().reachable = true;
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(Units().count("/units/CorvidTest.service"), 1u);
  EXPECT_NE(Units().at("/units/CorvidTest.service").find("WantedBy=default.target"), std::string::npos);
  EXPECT_EQ(fake::ServiceManager().controlCommands,
            (Commands{{"--user", "daemon-reload"}, {"--user", "enable", "CorvidTest.service"}}));
  EXPECT_EQ(Out(), "The service's unit: /units/CorvidTest.service\nService installed: CorvidTest\n");
  EXPECT_EQ(Err(), "");
}

TEST_F(SystemdCommandsTest, ManualStartIsReloadedButNotEnabled) {
  fake::ServiceManager().reachable = true;
  fake::ServiceManager().perUser = false;
  SetField("ServiceManualStart", "1");
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(fake::ServiceManager().controlCommands, (Commands{{"daemon-reload"}}));
}

TEST_F(SystemdCommandsTest, WithoutSystemdOrInAChosenFolderItSaysWhatToRun) {
  for (bool chosen : {false, true}) {
    fake::Get().standardOutput.clear();
    fake::ServiceManager().units.clear();
    fake::ServiceManager().reachable = chosen;  // a chosen folder is never handed to systemd
    if (chosen) fake::Get().environment[kUnitFolderVariable] = "/tmp/units/";
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, 0);
    const std::string folder = chosen ? "/tmp/units" : "/units";
    EXPECT_EQ(Units().count(folder + "/CorvidTest.service"), 1u) << chosen;
    EXPECT_EQ(Out(), "The service's unit: " + folder + "/CorvidTest.service\n" + kUnitStartByHand +
                         "systemctl --user daemon-reload; systemctl --user enable 'CorvidTest.service'\n"
                         "Service installed: CorvidTest\n");
  }
  EXPECT_TRUE(fake::ServiceManager().controlCommands.empty());
}

TEST_F(SystemdCommandsTest, SecondInstallReportsTheUnitExistsAndChangesNothing) {
  fake::ServiceManager().units["/units/CorvidTest.service"] = "mine";
  fake::ServiceManager().reachable = true;
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Err(), "Service is already installed: CorvidTest\n");
  EXPECT_EQ(Units().at("/units/CorvidTest.service"), "mine");
  EXPECT_TRUE(fake::ServiceManager().controlCommands.empty());
}

TEST_F(SystemdCommandsTest, FailuresAreReportedWithTheirCauseAndNoSuccess) {
  const struct {
    void (*arrange)();
    const char* error;
  } cases[] = {
      {[] { fake::ServiceManager().unitWriteError = os::kErrorAccessDenied; },
       "The unit file can't be written or removed: /units/CorvidTest.service: "},
      {[] {
         fake::ServiceManager().reachable = true;
         fake::ServiceManager().controlResult = 1;
       },
       "This systemctl call failed: systemctl --user daemon-reload (status 1)\n"},
      {[] { fake::Get().modulePath = "/opt/it's/corvid"; },
       "systemd can't start a program whose path holds quotes, '\\' or control characters: /opt/it's/corvid\n"},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::ServiceManager().unitFiles = true;
    fake::Get().modulePath = "/opt/orders/corvid";
    c.arrange();
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, -1) << c.error;
    EXPECT_EQ(Err().rfind(c.error, 0), 0u) << Err();
    EXPECT_EQ(Out().find("Service installed"), std::string::npos);
  }
}

TEST_F(SystemdCommandsTest, UninstallDisablesRemovesAndReloads) {
  auto& units = fake::ServiceManager().units;
  units["/units/CorvidTest.service"] = "unit";
  units["/units/default.target.wants/CorvidTest.service"] = "link";
  fake::ServiceManager().reachable = true;
  ASSERT_TRUE(Dispatch("-uninstall"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(fake::ServiceManager().controlCommands,
            (Commands{{"--user", "disable", "CorvidTest.service"}, {"--user", "daemon-reload"}}));
  EXPECT_EQ(Out(), "Service uninstalled: CorvidTest\n");
}

TEST_F(SystemdCommandsTest, UninstallOfAMissingUnitNamesItAndFails) {
  fake::ServiceManager().reachable = true;
  ASSERT_TRUE(Dispatch("-uninstall"));
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(Err(), "The service is not installed; there is no unit file /units/CorvidTest.service\n");
  EXPECT_TRUE(fake::ServiceManager().controlCommands.empty());
  EXPECT_EQ(Out(), "");
}

// The run: readiness once the VM exists and main is being called, and the
// exit code from the final state.
std::vector<std::string>* gCalls = nullptr;
bool gCreateOk = true;
bool Create() {
  gCalls->push_back("create, ready " + std::to_string(fake::ServiceManager().readyAfterStatuses.size()));
  if (!gCreateOk) ReportError("no VM");
  return gCreateOk;
}
bool RunMain(int, const char* const*, bool) {
  gCalls->push_back("main, ready " + std::to_string(fake::ServiceManager().readyAfterStatuses.size()));
  return true;
}
void Unload() {}
bool Exit(int) { return false; }

class SystemdRunTest : public SystemdCommandsTest {
 protected:
  void SetUp() override {
    SystemdCommandsTest::SetUp();
    gCalls = &calls;
    gCreateOk = true;
    gServiceApplication = {Create, RunMain, Unload, Exit};
  }
  void TearDown() override {
    gCalls = nullptr;
    SystemdCommandsTest::TearDown();
  }
  std::vector<std::string> calls;
};

TEST_F(SystemdRunTest, ReadyComesAfterTheVmAndBeforeMain) {
  ASSERT_TRUE(Dispatch("-startlauncherinservicemode"));
  EXPECT_EQ(calls, (std::vector<std::string>{"create, ready 0", "main, ready 1"}));
  // after the running state, before the stopped one
  EXPECT_EQ(fake::ServiceManager().readyAfterStatuses, std::vector<std::size_t>{1});
  EXPECT_EQ(exitCode, 0);
}

TEST_F(SystemdRunTest, AFailedRunEndsWithAFailureCodeUnderSystemdOnly) {
  gCreateOk = false;
  ASSERT_TRUE(Dispatch("-startlauncherinservicemode"));
  EXPECT_TRUE(fake::ServiceManager().readyAfterStatuses.empty());
  EXPECT_EQ(exitCode, 1);
  // The Windows manager learns it from the status; the code stays 0 there.
  ResetServiceRun();
  fake::ServiceManager().unitFiles = false;
  ASSERT_TRUE(Dispatch("-startlauncherinservicemode"));
  EXPECT_EQ(exitCode, 0);
}

TEST_F(SystemdRunTest, ARunThatNeverReachedTheManagerIsAFailure) {
  fake::ServiceManager().dispatcherError = 1063;
  ASSERT_TRUE(Dispatch("-startlauncherinservicemode"));
  EXPECT_EQ(exitCode, 1);
}

TEST_F(SystemdRunTest, TheVmGetsReducedSignalUse) {
  std::vector<std::string> names;
  for (const HookOption& option : ServiceHookOptions()) names.push_back(option.optionString);
  EXPECT_EQ(names, (std::vector<std::string>{"vfprintf", "abort", "exit", "-Xrs"}));
  fake::ServiceManager().unitFiles = false;
  EXPECT_EQ(ServiceHookOptions().size(), 3u);
}

}  // namespace
}  // namespace corvid
