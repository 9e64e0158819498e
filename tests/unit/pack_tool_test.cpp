#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bundle_format.h"
#include "formats/packaged_table.h"
#include "formats/slots.h"
#include "pack/pack_tool.h"
#include "pack/pe_resources.h"
#include "tests/unit/pack_fixtures.h"

namespace corvid::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A Linux launcher stand-in: an ELF header without section headers, with
// the shipped configuration appended.
Bytes FakeLauncher(const Bytes& table = {0}) {
  Bytes image(256, 0);
  image[0] = 0x7F;
  image[1] = 'E';
  image[2] = 'L';
  image[3] = 'F';
  image[4] = 2;
  image[5] = 1;
  std::vector<std::pair<std::uint32_t, std::string>> strings;
  for (std::size_t i = 0; i < kSlotCount; ++i) strings.emplace_back(kSlots[i].id, kSlots[i].shippedDefault);
  const Bytes bundle = bundle::BuildBundle(image.size(), strings, {{kPackagedFileTableId, table}});
  image.insert(image.end(), bundle.begin(), bundle.end());
  return image;
}

// A Windows launcher stand-in: the packaged-file table and a message table
// are all a PE needs to be taken for one.
Bytes FakeWindowsLauncher() {
  pe::fixture::Fixture f;
  f.sections = {{".text", Bytes(64, 0xC3)},
                {".rsrc", pe::BuildResourceTree({pe::fixture::Make(pe::kTypeRcData, kPackagedFileTableId, {0}),
                                                 pe::fixture::Make(pe::kTypeMessageTable, 1, Bytes(52, 0x11))},
                                                0x2000)}};
  f.resourceSection = 1;
  return f.Build();
}

class PackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvid-pack-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("launcher", FakeLauncher());
    fs::permissions(Path("launcher"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunPackTool(args, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(PackTool, PackedFileKeepsTheLauncherPermissionsAndNoTemporaryIsLeft) {
  ASSERT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("out"), "--set", "AppOptions=go"}), 0) << err_.str();
  EXPECT_EQ(fs::status(Path("out")).permissions(), fs::status(Path("launcher")).permissions());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"launcher", "out"}));
  ASSERT_EQ(Run({"--print", Path("out")}), 0);
  EXPECT_NE(out_.str().find("\nAppOptions=go\n"), std::string::npos);
  EXPECT_NE(out_.str().find("\nPackagedFiles=0\n"), std::string::npos);
}

TEST_F(PackTool, FailuresLeaveAnExistingOutputAsItWas) {
  Write("out", {'o', 'l', 'd'});
  const std::vector<std::vector<std::string>> failing = {
      {"--launcher", Path("launcher"), "--out", Path("out"), "--set", "ServiceOnly=2"},
      {"--launcher", Path("missing"), "--out", Path("out")},
      {"--launcher", Path("launcher"), "--out", Path("out"), "--package", Path("nothing.jar")},
      {"--launcher", Path("launcher"), "--out", Path("out"), "--package", dir_.string() + "/"},
      {"--launcher", Path("launcher"), "--out", Path("out"), "--icon", Path("launcher")},
  };
  for (const auto& args : failing) {
    EXPECT_EQ(Run(args), 1) << args[1] << " " << args.back();
    EXPECT_EQ(err_.str().rfind("corvid-pack: ", 0), 0u) << err_.str();
    EXPECT_EQ(Read("out"), (Bytes{'o', 'l', 'd'}));
  }
  // The output directory can't take the temporary file: nothing is written.
  EXPECT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("no/such/dir/out")}), 1);
  EXPECT_NE(err_.str().find("cannot create"), std::string::npos);
}

TEST_F(PackTool, NoPackagedFileMayBearTheLaunchersOwnName) {
  Write("win.exe", FakeWindowsLauncher());
  fs::create_directories(dir_ / "src");
  for (const char* name : {"myapp", "MyApp.EXE", "myapp.exe", "other.jar"}) Write(std::string("src/") + name, {1});
  const struct {
    const char* launcher;
    const char* out;
    const char* package;
    bool refused;
  } rows[] = {
      {"launcher", "myapp", "myapp", true},
      {"launcher", "myapp.exe", "MyApp.EXE", false},  // Linux names differ by case
      {"launcher", "myapp", "other.jar", false},
      {"win.exe", "myapp.exe", "MyApp.EXE", true},  // Windows names don't
      {"win.exe", "myapp.exe", "myapp.exe", true},
      {"win.exe", "myapp.exe", "myapp", false},
  };
  for (const auto& row : rows) {
    fs::remove(Path(row.out));
    // The files are no real jars: a main class given keeps their manifests unread.
    const int code = Run({"--launcher", Path(row.launcher), "--out", Path(row.out), "--package",
                          Path(std::string("src/") + row.package), "--set", "MainClass=a.B"});
    EXPECT_EQ(code, row.refused ? 1 : 0) << row.launcher << " " << row.package << ": " << err_.str();
    if (!row.refused) continue;
    EXPECT_NE(err_.str().find("--package " + Path(std::string("src/") + row.package) + ": a packaged file named '" +
                              row.package + "' would overwrite the launcher " + Path(row.out)),
              std::string::npos)
        << err_.str();
    EXPECT_FALSE(fs::exists(Path(row.out))) << row.out;
  }
  // A table packed before stays refused when a launcher is re-packed under its name.
  ASSERT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("packed"), "--package", Path("src/myapp")}), 0);
  EXPECT_EQ(Run({"--launcher", Path("packed"), "--out", Path("myapp")}), 1);
  EXPECT_NE(err_.str().find(Path("packed") + ": a packaged file named 'myapp'"), std::string::npos) << err_.str();
}

TEST_F(PackTool, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> usage = {
      {}, {"--launcher"}, {"--launcher", "a"}, {"--out", "b"}, {"--print"}, {"--print", "a", "--set", "X=1"},
      {"--launcher", "a", "--launcher", "b", "--out", "c"}, {"--launcher", "", "--out", "c"}, {"extra"},
  };
  for (const auto& args : usage) {
    EXPECT_EQ(Run(args), 2) << ::testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: corvid-pack"), std::string::npos);
  }
}

TEST_F(PackTool, PrintListsPackagedFilesAndFailsOnADamagedTable) {
  const Bytes table = BuildPackagedTable({{"a.jar", 132000000000000000ULL, {1, 2, 3}},
                                          {"b c.jar", 116444736000000000ULL, {}}});
  Write("packed", FakeLauncher(table));
  ASSERT_EQ(Run({"--print", Path("packed")}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\nPackagedFiles=2\n"
                            "Package=a.jar size=3 time=2019-04-17T18:40:00.0000000Z\n"
                            "Package=b c.jar size=0 time=1970-01-01T00:00:00.0000000Z\n"),
            std::string::npos)
      << out_.str();

  Bytes damaged = table;
  damaged.resize(damaged.size() - 1);
  Write("damaged", FakeLauncher(damaged));
  EXPECT_EQ(Run({"--print", Path("damaged")}), 1);
  EXPECT_NE(out_.str().find("Package=a.jar"), std::string::npos);
  EXPECT_NE(err_.str().find("packaged-file table is damaged at entry 1"), std::string::npos) << err_.str();
  // Re-packing keeps a damaged table only when --package replaces it.
  EXPECT_EQ(Run({"--launcher", Path("damaged"), "--out", Path("out")}), 1);
  EXPECT_NE(err_.str().find("give --package"), std::string::npos);
  Write("new.jar", {7});
  EXPECT_EQ(Run({"--launcher", Path("damaged"), "--out", Path("out"), "--package", Path("new.jar"), "--set",
                 "MainClass=a.B"}),
            0)
      << err_.str();
}

TEST_F(PackTool, MistypedOptionsAreAnsweredWithTheNearestOne) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"--confg", "--config"}, {"--lancher", "--launcher"}, {"--packages", "--package"},
      {"-set", "--set"},       {"--verison", "--version"},  {"--frobnicate", ""}, {"extra", ""},
  };
  for (const auto& [option, nearest] : rows) {
    EXPECT_EQ(Run({option, "x", "--launcher", Path("launcher"), "--out", Path("out")}), 2) << option;
    EXPECT_NE(err_.str().find("unknown argument '" + option + "'"), std::string::npos) << err_.str();
    if (nearest.empty()) {
      EXPECT_EQ(err_.str().find("did you mean"), std::string::npos) << err_.str();
    } else {
      EXPECT_NE(err_.str().find("(did you mean " + nearest + "?)"), std::string::npos) << err_.str();
    }
  }
}

TEST_F(PackTool, HelpListsEveryOptionAndVersionIsOneLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"},
                                               {"--launcher", Path("launcher"), "--confg", "x", "--help"}}) {
    ASSERT_EQ(Run(args), 0) << ::testing::PrintToString(args);
    for (const char* option : {"--launcher IN", "--out OUT", "--config FILE", "--set Field=Value", "--package FILE",
                               "--main-jar JAR", "--icon FILE.ico", "--sign CERT", "--key KEY", "--pass-file FILE",
                               "--timestamp URL", "--print LAUNCHER", "--defaults", "--help, --version"}) {
      EXPECT_NE(out_.str().find("\n  " + std::string(option)), std::string::npos) << option << "\n" << out_.str();
    }
    EXPECT_NE(out_.str().find("'corvid-pack --print LAUNCHER' lists every slot"), std::string::npos);
    EXPECT_NE(out_.str().find("a later file wins over an earlier one"), std::string::npos);
    EXPECT_EQ(err_.str(), "");
  }
  ASSERT_EQ(Run({"--version"}), 0);
  const std::string version = out_.str();
  ASSERT_EQ(version.rfind("corvid-pack ", 0), 0u) << version;
  EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
  EXPECT_GT(version.size(), std::string("corvid-pack \n").size());
}

TEST_F(PackTool, ConfigFilesApplyInOrderAndSetWinsOverAllOfThem) {
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Write("shared.ini", text("JvmOptions=-Xmx1g\nAppOptions=shared\nClassPath=app.jar\n"));
  Write("windows.ini", text("JvmOptions = -Xmx2g\nStdOutFile=win.log\n"));
  ASSERT_EQ(Run({"--set", "AppOptions=cli", "--launcher", Path("launcher"), "--out", Path("packed"), "--config",
                 Path("shared.ini"), "--config", Path("windows.ini")}),
            0)
      << err_.str();
  ASSERT_EQ(Run({"--print", Path("packed")}), 0) << err_.str();
  for (const char* line : {"\nJvmOptions=-Xmx2g\n", "\nAppOptions=cli\n", "\nClassPath=app.jar\n",
                           "\nStdOutFile=win.log\n"}) {
    EXPECT_NE(out_.str().find(line), std::string::npos) << line << out_.str();
  }
  // Within one file a key given twice stays a mistake; the second file is named.
  Write("twice.ini", text("AppOptions=a\nAppOptions=b\n"));
  EXPECT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("again"), "--config", Path("shared.ini"), "--config",
                 Path("twice.ini")}),
            1);
  EXPECT_NE(err_.str().find(Path("twice.ini") + ":2: AppOptions is given twice"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(Path("again")));
}

TEST_F(PackTool, AJavaVersionIsStoredInHexAndADroppedUpdateIsNoted) {
  ASSERT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("packed"), "--set", "JavaVersion=17.0.2", "--set",
                 "JavaMaxVersion=21"}),
            0);
  EXPECT_EQ(err_.str(),
            "corvid-pack: note: --set: JavaVersion 17.0.2 is stored as 0x00110000: the launcher compares a version's "
            "first numbers only, as 17.0\n");
  ASSERT_EQ(Run({"--print", Path("packed")}), 0);
  EXPECT_NE(out_.str().find("JavaVersion=0x00110000\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\nJavaMaxVersion=0x00150000\n"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("refused"), "--set", "JavaVersion=017"}), 1);
  EXPECT_NE(err_.str().find("JavaVersion (hexadecimal) value '017' is ambiguous; write a Java version"), std::string::npos)
      << err_.str();
}

TEST_F(PackTool, DefaultsStampTheShippedConfigurationOverAnyOther) {
  ASSERT_EQ(Run({"--launcher", Path("launcher"), "--out", Path("custom"), "--set", "JvmOptions=-Xmx9g"}), 0);
  ASSERT_EQ(Run({"--defaults", "--launcher", Path("custom"), "--out", Path("stamped")}), 0) << err_.str();
  EXPECT_EQ(Read("stamped"), Read("launcher"));
}

TEST(PackFileTime, FormatsUtcDatesAcrossTheCalendar) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1601-01-01T00:00:00.0000000Z"},
      {116444736000000000ULL, "1970-01-01T00:00:00.0000000Z"},
      {116444736000000000ULL + 951782400ULL * 10000000 + 1234567, "2000-02-29T00:00:00.1234567Z"},
      {116444736000000000ULL + 1709251199ULL * 10000000 + 9999999, "2024-02-29T23:59:59.9999999Z"},
      {116444736000000000ULL - 10000000, "1969-12-31T23:59:59.0000000Z"},
      {116444736000000000ULL + 4102444800ULL * 10000000, "2100-01-01T00:00:00.0000000Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(FormatFileTime(time), text) << time;
}

}  // namespace
}  // namespace corvid::pack
