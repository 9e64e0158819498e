#include <functional>
#include <string>

#include "tests/unit/test_support.h"

namespace corvid {
namespace {

using testing::LauncherTest;
using testing::SetSlot;
using testing::UseShippedSlots;

class LoadSlotTextTest : public LauncherTest {};

TEST_F(LoadSlotTextTest, MissingOrEmptySlotsReadAsEmpty) {
  fake::Get().strings[1040] = "";
  EXPECT_EQ(LoadSlotText(1040), "");
  EXPECT_EQ(LoadSlotText(1056), "");
}

TEST_F(LoadSlotTextTest, ReadsLongTextsWholeByGrowingTheBufferBy1024) {
  const struct {
    std::size_t length;
    int calls;
  } rows[] = {{1022, 1}, {1023, 2}, {1024, 2}, {2046, 2}, {2047, 3}, {5000, 5}, {100000, 98}};
  for (const auto& row : rows) {
    std::string text(row.length, 'x');
    text.back() = 'y';
    fake::Get().strings[1072] = text;
    fake::Get().loadStringCalls = 0;
    EXPECT_EQ(LoadSlotText(1072), text) << row.length;
    EXPECT_EQ(fake::Get().loadStringCalls, row.calls) << row.length;
  }
}

class LoadConfigurationTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    UseShippedSlots();
  }
};

TEST_F(LoadConfigurationTest, ShippedConfigurationGivesTheDocumentedValues) {
  LoadConfiguration();
  const LauncherConfig& c = gConfig;
  EXPECT_EQ(c.JavaVersion, "0x00010003");
  EXPECT_EQ(c.JavaVersionValue, 0x00010003u);
  EXPECT_EQ(c.JvmPath, "JRE\\bin\\client\\jvm.dll");
  EXPECT_EQ(c.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
  EXPECT_FALSE(c.RemoveExtractedFiles);
  EXPECT_EQ(c.ExtractDirMode, 2);
  EXPECT_EQ(c.JvmSearchOrder, "01234");
  EXPECT_EQ(c.InstallSwitch, "-install");
  EXPECT_EQ(c.UninstallSwitch, "-uninstall");
  EXPECT_EQ(c.ServiceSwitch, "-startlauncherinservicemode");
  EXPECT_EQ(c.MainClass, "corvid/placeholder/Main");
  EXPECT_EQ(c.MainClassText, FindSlotByField("MainClass")->shippedDefault);
  EXPECT_EQ(c.AppOptions, "-debug");
  EXPECT_TRUE(c.UseStartDirectory);
  EXPECT_FALSE(c.EarlyWorkingDirectory);
  EXPECT_TRUE(c.AllowMultipleInstances);
  EXPECT_EQ(c.StdOutMode, 1);
  EXPECT_EQ(c.StdErrMode, 1);
  EXPECT_EQ(c.StdOutFile, "tssvr.log");
  EXPECT_EQ(c.StdErrFile, "tssvr_err.log");
  EXPECT_EQ(c.PriorityClass, 3);
  EXPECT_EQ(c.MsgAlreadyRunning, "An instance of this program is already running.");
  EXPECT_EQ(c.MsgServiceStopTimeout,
            "The %s service has timed out during a stop request and will be terminated.");
  EXPECT_FALSE(c.ShowConsole);
  EXPECT_FALSE(c.FirstArgument.has_value());
}

TEST_F(LoadConfigurationTest, MissingSlotsGiveEmptyTextsAndTrueFlags) {
  fake::Get().strings.clear();
  LoadConfiguration();
  EXPECT_EQ(gConfig.JvmOptions, "");
  EXPECT_EQ(gConfig.MainClass, "");
  EXPECT_TRUE(gConfig.RemoveExtractedFiles);  // an empty flag is true
  EXPECT_TRUE(gConfig.ServiceOnly);
  EXPECT_EQ(gConfig.StdOutMode, 0);
  EXPECT_EQ(gConfig.JavaVersionValue, 0u);
  EXPECT_EQ(gConfig.MsgNoJre, "");
}

TEST_F(LoadConfigurationTest, MainClassIsDescrambledIntoSlashForm) {
  SetSlot("MainClass", ScrambleText("com.example.Main"));
  LoadConfiguration();
  EXPECT_EQ(gConfig.MainClass, "com/example/Main");
  EXPECT_EQ(gConfig.MainClassText, ScrambleText("com.example.Main"));
}

TEST_F(LoadConfigurationTest, PriorityClassIsAppliedOnlyForAWholeNumberFromZeroToFive) {
  // A text that is not a number reads as 0, the realtime class; it must keep
  // the class the process has instead.
  const struct {
    const char* text;
    std::vector<std::uint32_t> calls;
  } rows[] = {{"0", {0x100}},   {"1", {0x80}},      {"2", {0x8000}}, {"3", {0x20}},  {"4", {0x4000}},
              {"5", {0x40}},    {"6", {}},          {"-1", {}},      {"00", {0x100}}, {"+4", {0x4000}},
              {" 5\t", {0x40}}, {"99999999999", {}}, {"", {}},        {" ", {}},       {"x", {}},
              {"0x", {}},       {"3x", {}},         {"1 2", {}},     {"-", {}},       {"\xEF\xBC\x90", {}}};
  for (const auto& row : rows) {
    fake::Get().priorityCalls.clear();
    SetSlot("PriorityClass", row.text);
    LoadConfiguration();
    EXPECT_EQ(fake::Get().priorityCalls, row.calls) << row.text;
  }
}

// INI overrides: the file beside the executable named by IniFile.
class IniOverridesTest : public LoadConfigurationTest {
 protected:
  void SetUp() override {
    LoadConfigurationTest::SetUp();
    SetSlot("IniFile", "app.ini");
    fake::PutFile("app.ini");
  }
  void SetIni(const char* key, const char* value) {
    fake::PutIniValue("C:\\app\\app.ini", "Application Configuration", key, value);
  }
};

TEST_F(IniOverridesTest, ReplacesTheFiveSettings) {
  SetIni("JvmOptions", "-Xmx1g");
  SetIni("AppOptions", "-x -y");
  SetIni("StdOutFile", "out.log");
  SetIni("StdErrFile", "err.log");
  SetSlot("StdOutMode", "0");
  SetSlot("StdErrMode", "2");
  LoadConfiguration();
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx1g");
  EXPECT_EQ(gConfig.AppOptions, "-x -y");
  EXPECT_EQ(gConfig.StdOutFile, "out.log");
  EXPECT_EQ(gConfig.StdErrFile, "err.log");
  EXPECT_EQ(gConfig.StdOutMode, 1);
  EXPECT_EQ(gConfig.StdErrMode, 1);
}

TEST_F(IniOverridesTest, ShowConsoleOnlyForExactlyOne) {
  const struct {
    const char* value;
    bool showConsole;
    std::int32_t mode;
  } rows[] = {{"1", true, 0}, {"yes", false, 1}, {"10", false, 1}, {"1x", false, 1}, {"0", false, 1}};
  for (const auto& row : rows) {
    gConfig = LauncherConfig();
    SetIni("ShowConsole", row.value);
    LoadConfiguration();
    EXPECT_EQ(gConfig.ShowConsole, row.showConsole) << row.value;
    EXPECT_EQ(gConfig.StdOutMode, row.mode) << row.value;
    EXPECT_EQ(gConfig.StdErrMode, row.mode) << row.value;
  }
}

TEST_F(IniOverridesTest, ShowConsoleWinsOverLogFilesForTheModesOnly) {
  SetIni("StdOutFile", "out.log");
  SetIni("ShowConsole", "1");
  LoadConfiguration();
  EXPECT_EQ(gConfig.StdOutFile, "out.log");
  EXPECT_EQ(gConfig.StdOutMode, 0);
  EXPECT_EQ(gConfig.StdErrMode, 0);
}

TEST_F(IniOverridesTest, EmptyValuesChangeNothing) {
  SetIni("JvmOptions", "");
  SetIni("StdOutFile", "");
  SetSlot("StdOutMode", "2");
  LoadConfiguration();
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
  EXPECT_EQ(gConfig.StdOutFile, "tssvr.log");
  EXPECT_EQ(gConfig.StdOutMode, 2);
}

TEST_F(IniOverridesTest, PathIsCurrentDirectoryAndIniFile) {
  fake::Get().currentDirectory = "C:\\start";
  fake::PutIniValue("C:\\start\\app.ini", "Application Configuration", "AppOptions", "from-start");
  LoadConfiguration();
  EXPECT_EQ(gConfig.AppOptions, "from-start");
}

TEST_F(IniOverridesTest, MissingFileMeansNoOverridesAndNoExtraction) {
  fake::GetDisk().files.clear();
  SetIni("JvmOptions", "-Xmx1g");
  LoadConfiguration();
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
  EXPECT_EQ(fake::Get().standardOutput, "");
  EXPECT_EQ(fake::Get().standardError, "");
}

TEST_F(IniOverridesTest, TheDiagnosisSaysWhichFileWasReadAndWhyNothingWasTaken) {
  const std::string path = "C:\\app\\app.ini";
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string says;
  } rows[] = {
      {"none named", [] { SetSlot("IniFile", ""); }, "INI file: none is read (IniFile is empty)"},
      {"missing", [] { fake::GetDisk().files.clear(); },
       "INI file " + path + ": missing; nothing is overridden and the packaged files are not extracted"},
      {"a folder", [] { fake::GetDisk().files.clear(); fake::MakeFolders("app.ini"); },
       "INI file " + path + ": not a regular file; nothing is overridden and the packaged files are not extracted"},
      {"wrong section", [&] { fake::PutIniValue(path, "Application", "JvmOptions", "-Xmx1g"); },
       "INI file " + path + ": it has no [Application Configuration] section (its sections: [Application]), so "
       "nothing is overridden"},
      {"no section", [] {}, "INI file " + path + ": it has no [Application Configuration] section (it has no "
                            "section), so nothing is overridden"},
      {"no key it may override", [&] { fake::PutIniValue(path, "Application Configuration", "MainClass", "a.B"); },
       "INI file " + path + ": read; its [Application Configuration] section sets none of JvmOptions, AppOptions, "
       "StdOutFile, StdErrFile, ShowConsole, ClassDataCache"},
      {"overrides", [this] { SetIni("JvmOptions", "-Xmx1g"); SetIni("ClassDataCache", "0"); },
       "INI file " + path + ": JvmOptions=-Xmx1g (overrides the packed value)\ncorvid: INI file " + path +
           ": ClassDataCache=0 (overrides the packed value)"},
  };
  for (const auto& row : rows) {
    SetUp();
    fake::Get().environment["CORVID_DEBUG"] = "1";
    row.arrange();
    LoadConfiguration();
    EXPECT_EQ(fake::Get().standardError, "corvid: " + row.says + "\n") << row.name;
    fake::Get().environment.erase("CORVID_DEBUG");
    fake::Get().standardError.clear();
    LoadConfiguration();
    EXPECT_EQ(fake::Get().standardError, "") << row.name;
  }
}

TEST_F(IniOverridesTest, NoIniFileNamedMeansNoneIsRead) {
  SetSlot("IniFile", "");
  SetIni("JvmOptions", "-Xmx1g");
  LoadConfiguration();
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx192m -Dsun.java2d.accthreshold=5000");
}

}  // namespace
}  // namespace corvid
