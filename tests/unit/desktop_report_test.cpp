// The windowed launcher's reports: where each report and each diagnostic
// line goes, and the second instance's foreground request.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/report.h"
#include "jvm/search_diagnosis.h"
#include "launcher/startup.h"
#include "pack/windows_properties.h"
#include "tests/fakes/fake_desktop.h"
#include "tests/unit/test_support.h"

namespace corvid {
namespace {

using testing::LauncherTest;
using testing::SetSlot;
using testing::UseShippedSlots;

class DesktopReportTest : public LauncherTest {};

TEST_F(DesktopReportTest, ReportsGoToBoxesOnlyFromTheWindowedLauncherWithoutAConsoleOnAUsersDesktop) {
  const struct {
    const char* name;
    bool windowed, console, interactive, service, allowed;
    bool boxes;
  } rows[] = {
      {"windowed, no console", true, false, true, false, true, true},
      {"console launcher without a console", false, false, true, false, true, false},
      {"windowed with a console", true, true, true, false, true, false},
      {"windowed in a service's window station", true, false, false, false, true, false},
      {"windowed service run", true, false, true, true, true, false},
      {"windowed cleanup child", true, false, true, false, false, false},
  };
  for (const auto& row : rows) {
    fake::ResetMachine();
    fake::Desktop().windowed = row.windowed;
    fake::Desktop().console = row.console;
    fake::Desktop().interactive = row.interactive;
    gRunMode = row.service ? RunMode::Service : RunMode::Console;
    gServiceEventSource = reinterpret_cast<os::EventSource>(1);
    gMessageBoxesAllowed = row.allowed;
    EXPECT_EQ(ReportsGoToMessageBoxes(), row.boxes) << row.name;
    ReportError("broken: %s", "x");
    ReportInfo("fine");
    const auto& boxes = fake::Desktop().boxes;
    if (row.boxes) {
      EXPECT_EQ(boxes.size(), 2u) << row.name;
      EXPECT_EQ(fake::Get().standardError + fake::Get().standardOutput, "") << row.name;
    } else {
      EXPECT_TRUE(boxes.empty()) << row.name;
      const std::string written = fake::Get().standardError + fake::Get().standardOutput;
      EXPECT_EQ(written.empty(), row.service) << row.name;  // the service run writes events
    }
  }
}

TEST_F(DesktopReportTest, ABoxIsTitledWithTheProductNamePackedElseTheFileName) {
  const auto version = [](const std::u16string& productName) {
    pack::VersionInfo info;
    info.fixed.assign(52, 0);
    info.tableKey = u"040904E4";
    info.strings = {{u"FileVersion", u"1.0.0.0"}};
    if (!productName.empty()) info.strings.push_back({u"ProductName", productName});
    return pack::BuildVersionInfo(info);
  };
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> resource;
    std::string title;  // "": the file name
  } rows[] = {
      {"packed", version(u"My App \u00c9dition"), "My App \xC3\x89" "dition"},
      {"shipped", version(u"Corvid"), ""},
      {"no ProductName", version(u""), ""},
      {"no version information", std::nullopt, ""},
  };
  for (const auto& row : rows) {
    fake::ResetMachine();
    fake::Desktop().windowed = true;
    fake::Desktop().console = false;
    fake::Desktop().interactive = true;
    gRunMode = RunMode::Console;
    gMessageBoxesAllowed = true;
    fake::Get().versionResource = row.resource;
    ReportError("broken");
    ReportInfo("fine");
    EXPECT_EQ(fake::Desktop().boxTitles, (std::vector<std::string>{row.title, row.title})) << row.name;
  }
}

TEST_F(DesktopReportTest, EachReportKindBecomesOneBoxWithItsIcon) {
  fake::Desktop().windowed = true;
  fake::Desktop().console = false;
  fake::Get().lastError = os::kErrorAccessDenied;
  ReportInfo("Service installed: %s", "Svc");
  ReportError("An instance of this program is already running.");
  ReportInternalError("Internal error RC000006");
  ReportLastError();
  ReportErrorDetails("captured", "failed: %s", "main");
  const std::vector<std::pair<os::BoxKind, std::string>> expected = {
      {os::BoxKind::Information, "Service installed: Svc"},
      {os::BoxKind::Error, "An instance of this program is already running."},
      {os::BoxKind::Error, "Internal error RC000006\n\nReason: Access is denied.\r\n"},
      {os::BoxKind::Error, "Access is denied.\r\n"},
      {os::BoxKind::Error, "failed: main\n\nDetails:\ncaptured"},
  };
  EXPECT_EQ(fake::Desktop().boxes, expected);
}

TEST_F(DesktopReportTest, ANoticeIsNoBoxAndAReportWhoseBoxFailsGoesToItsStream) {
  // The JAVA_HOME candidate stopped every start of corvidw.exe with a box,
  // and a report whose box couldn't be shown was lost even with the streams
  // redirected to files.
  const struct {
    const char* what;
    bool boxesShown;
    std::vector<std::pair<os::BoxKind, std::string>> boxes;
    const char* out;
    const char* err;
  } rows[] = {
      {"boxes shown", true, {{os::BoxKind::Information, "installed"}, {os::BoxKind::Error, "failed"}}, "notice\n", ""},
      {"boxes failing", false, {}, "notice\ninstalled\n", "failed\n"},
  };
  for (const auto& row : rows) {
    fake::Reset();
    fake::Desktop().windowed = true;
    fake::Desktop().console = false;
    fake::Desktop().boxesShown = row.boxesShown;
    ReportNotice("%s", "notice");
    ReportInfo("installed");
    ReportError("failed");
    EXPECT_EQ(fake::Desktop().boxes, row.boxes) << row.what;
    EXPECT_EQ(fake::Get().standardOutput, row.out) << row.what;
    EXPECT_EQ(fake::Get().standardError, row.err) << row.what;
  }
  // A console run prints a notice as information; a service logs it so.
  fake::Reset();
  ReportNotice("%s", "notice");
  EXPECT_EQ(fake::Get().standardOutput, "notice\n");
  gRunMode = RunMode::Service;
  gServiceEventSource = reinterpret_cast<os::EventSource>(0x1234);
  ReportNotice("%s", "notice");
  ASSERT_EQ(fake::Get().events.size(), 1u);
  EXPECT_EQ(fake::Get().events[0].type, 4);
  EXPECT_EQ(fake::Get().events[0].text, "notice");
}

TEST_F(DesktopReportTest, DisabledReportingShowsNoErrorBox) {
  fake::Desktop().windowed = true;
  fake::Desktop().console = false;
  gReportingEnabled = false;
  ReportError("hidden");
  ReportInfo("shown");
  ASSERT_EQ(fake::Desktop().boxes.size(), 1u);
  EXPECT_EQ(fake::Desktop().boxes[0].second, "shown");
}

TEST_F(DesktopReportTest, DiagnosticsGoToTheNamedFileWhereReportsGoToBoxes) {
  fake::Get().environment["CORVID_DEBUG"] = "C:\\logs\\corvid-debug.txt";
  DiagnoseSearch("method 0: JvmPath");
  EXPECT_EQ(fake::Get().standardError, "corvid: method 0: JvmPath\n");
  EXPECT_TRUE(fake::Desktop().diagnostics.empty());

  fake::Desktop().windowed = true;
  fake::Desktop().console = false;
  DiagnoseSearch("method 5: JAVA_HOME");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C:\\logs\\corvid-debug.txt", "corvid: method 5: JAVA_HOME\n"}};
  EXPECT_EQ(fake::Desktop().diagnostics, expected);
  EXPECT_EQ(fake::Get().standardError, "corvid: method 0: JvmPath\n");
  EXPECT_TRUE(fake::Desktop().boxes.empty());
}

class SingleInstanceWindowTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    UseShippedSlots();
    SetSlot("AllowMultipleInstances", "0");
  }
  int Run() {
    std::string program = "C:\\app\\corvid.exe";
    char* argv[] = {program.data(), nullptr};
    try {
      return LauncherMain(1, argv);
    } catch (const fake::ExitCalled& e) {
      return e.code;
    }
  }
};

TEST_F(SingleInstanceWindowTest, TheFirstInstancePublishesItselfUnderTheMutexName) {
  EXPECT_EQ(Run(), -1);  // no runtime here
  EXPECT_EQ(fake::Desktop().publishedInstances, std::vector<std::string>{"corvid/placeholder/Main"});
  EXPECT_TRUE(fake::Desktop().foregroundRequests.empty());
}

TEST_F(SingleInstanceWindowTest, ASecondInstanceReportsThenAsksForTheFirstOnesWindow) {
  const os::ErrorCode rows[] = {0, os::kErrorAlreadyExists};  // seen at once, or taken meanwhile
  for (const os::ErrorCode createError : rows) {
    fake::ResetMachine();
    UseShippedSlots();
    SetSlot("AllowMultipleInstances", "0");
    if (createError == 0) {
      fake::Get().existingMutexes.insert("corvid/placeholder/Main");
    } else {
      fake::Get().mutexCreateError = createError;
    }
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake::Get().standardError, "An instance of this program is already running.\n");
    EXPECT_EQ(fake::Desktop().foregroundRequests, std::vector<std::string>{"corvid/placeholder/Main"});
    EXPECT_TRUE(fake::Desktop().publishedInstances.empty());
  }
}

TEST_F(SingleInstanceWindowTest, MultipleInstancesNeitherPublishNorAsk) {
  SetSlot("AllowMultipleInstances", "1");
  fake::Get().existingMutexes.insert("corvid/placeholder/Main");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(fake::Desktop().publishedInstances.empty());
  EXPECT_TRUE(fake::Desktop().foregroundRequests.empty());
}

TEST_F(SingleInstanceWindowTest, TheCleanupChildNeverShowsABox) {
  fake::Desktop().windowed = true;
  fake::Desktop().console = false;
  std::string program = "C:\\app\\corvid.exe", sw = "-cvremovetemporaryjarfiles", pid = "1234";
  char* argv[] = {program.data(), sw.data(), pid.data(), nullptr};
  EXPECT_EQ(LauncherMain(3, argv), 0);
  EXPECT_FALSE(ReportsGoToMessageBoxes());
}

}  // namespace
}  // namespace corvid
