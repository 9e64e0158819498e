// The service switches, installation and removal against the fake service
// control manager and registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/service_commands.h"
#include "tests/fakes/fake_registry_write.h"
#include "tests/fakes/fake_service_manager.h"
#include "tests/unit/service_test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;
using service_testing::SetField;

const std::string kEventKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\CorvidTest";
const std::string kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\CorvidTest";

class ServiceCommandsTest : public ServiceTest {
 protected:
  bool Dispatch(std::vector<std::string> args) {
    args.insert(args.begin(), "corvid.exe");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    exitCode = 12345;
    return DispatchServiceCommand(static_cast<int>(args.size()), argv.data(), ExtractionResult(), exitCode);
  }
  int exitCode = 0;  // of the last Dispatch
  static std::map<std::string, fake::RegistryValue>& Values(const std::string& key) {
    return fake::RegistryWrite().keys[{os::RegistryRoot::LocalMachine, key}];
  }
  static bool KeyExists(const std::string& key) {
    return fake::RegistryWrite().keys.count({os::RegistryRoot::LocalMachine, key}) != 0;
  }
  // The service's own key exists once the manager has created the service.
  static void PrepareServiceKey() { fake::RegistryWrite().keys[{os::RegistryRoot::LocalMachine, kServiceKey}]; }
  static void ExpectNoHandlesLeft() {
    EXPECT_TRUE(fake::ServiceManager().openHandles.empty());
    EXPECT_EQ(fake::RegistryWrite().openKeys, 0);
  }
};

TEST_F(ServiceCommandsTest, CommandLinesThatAreNotExactlyOneSwitchGoOnToTheOrdinaryRun) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-install", "x"},
      {"x", "-install"},
      {"-Install"},
      {"-UNINSTALL"},
      {"-startlauncherinservicemode "},
      {"install"},
      {""},
  };
  for (const auto& args : cases) {
    EXPECT_FALSE(Dispatch(args)) << ::testing::PrintToString(args);
  }
  EXPECT_TRUE(fake::ServiceManager().managerAccess.empty());
  EXPECT_TRUE(fake::ServiceManager().dispatcherNames.empty());
  EXPECT_EQ(fake::Get().standardOutput + fake::Get().standardError, "");
}

TEST_F(ServiceCommandsTest, ConfiguredSwitchTextsAreTheOnesCompared) {
  SetField("InstallSwitch", "/add");
  EXPECT_FALSE(Dispatch({"-install"}));
  EXPECT_TRUE(Dispatch({"/add"}));
  EXPECT_EQ(fake::ServiceManager().services.count("CorvidTest"), 1u);
}

TEST_F(ServiceCommandsTest, InstallRegistersTheServiceTheEventSourceAndTheDescription) {
  SetField("ServiceDescription", "Runs the test application");
  PrepareServiceKey();
  ASSERT_TRUE(Dispatch({"-install"}));

  const auto& services = fake::ServiceManager().services;
  ASSERT_EQ(services.count("CorvidTest"), 1u);
  const os::ServiceRegistration& r = services.at("CorvidTest");
  EXPECT_EQ(r.name, "CorvidTest");
  EXPECT_EQ(r.displayName, "CorvidTest");
  EXPECT_EQ(r.desiredAccess, 0xF01FFu);
  EXPECT_EQ(r.serviceType, 0x10u);
  EXPECT_EQ(r.startType, 2u);
  EXPECT_EQ(r.errorControl, 1u);
  EXPECT_EQ(r.imagePath, "\"C:\\app\\corvid.exe\" -startlauncherinservicemode");
  EXPECT_FALSE(r.dependencies.has_value());
  // Both the existence test and the installation open the manager for creation.
  EXPECT_EQ(fake::ServiceManager().managerAccess, (std::vector<std::uint32_t>{0x0002, 0x0002}));
  EXPECT_EQ(fake::ServiceManager().serviceAccess, (std::vector<std::uint32_t>{0x0001}));

  auto& events = Values(kEventKey);
  ASSERT_EQ(events.count("EventMessageFile"), 1u);
  EXPECT_EQ(events["EventMessageFile"].type, fake::kRegExpandSz);
  EXPECT_EQ(events["EventMessageFile"].data, std::string("C:\\app\\corvid.exe") + '\0');
  ASSERT_EQ(events.count("TypesSupported"), 1u);
  EXPECT_EQ(events["TypesSupported"].type, fake::kRegDword);
  EXPECT_EQ(events["TypesSupported"].data, std::string("\x07\0\0\0", 4));
  // The manager stores the description; a value of our own beside its
  // values would be in a form it may refuse to read back.
  EXPECT_EQ(fake::ServiceManager().descriptions["CorvidTest"], "Runs the test application");
  EXPECT_EQ(Values(kServiceKey).count("Description"), 0u);

  EXPECT_EQ(fake::Get().standardOutput, "Service installed: CorvidTest\n");
  EXPECT_EQ(fake::Get().standardError, "");
  EXPECT_EQ(exitCode, 0);
  ExpectNoHandlesLeft();
}

TEST_F(ServiceCommandsTest, FlagsChooseServiceAndStartTypes) {
  struct Case {
    const char* interactive;
    const char* manual;
    std::uint32_t serviceType;
    std::uint32_t startType;
  };
  for (const Case& c : {Case{"0", "0", 0x10, 2}, Case{"1", "0", 0x110, 2}, Case{"0", "1", 0x10, 3},
                        Case{"1", "1", 0x110, 3}}) {
    fake::ServiceManager().services.clear();
    SetField("ServiceInteractive", c.interactive);
    SetField("ServiceManualStart", c.manual);
    ASSERT_TRUE(Dispatch({"-install"}));
    const auto& r = fake::ServiceManager().services.at("CorvidTest");
    EXPECT_EQ(r.serviceType, c.serviceType) << c.interactive << c.manual;
    EXPECT_EQ(r.startType, c.startType) << c.interactive << c.manual;
  }
}

TEST_F(ServiceCommandsTest, DependenciesBecomeAMultiString) {
  struct Case {
    std::string text;
    std::optional<std::string> list;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"Tcpip", std::string("Tcpip\0\0", 7)},
      {"Tcpip;Dnscache", std::string("Tcpip\0Dnscache\0\0", 16)},
      // An empty name ends the list where the manager reads it.
      {"Tcpip;;Dnscache", std::string("Tcpip\0\0Dnscache\0\0", 17)},
      {";Tcpip", std::string("\0Tcpip\0\0", 8)},
  };
  for (const Case& c : cases) {
    fake::ServiceManager().services.clear();
    SetField("ServiceDependencies", c.text);
    ASSERT_TRUE(Dispatch({"-install"}));
    EXPECT_EQ(fake::ServiceManager().services.at("CorvidTest").dependencies, c.list) << c.text;
  }
}

TEST_F(ServiceCommandsTest, PathWithBlanksIsQuotedInTheCommandLineOnly) {
  fake::Get().modulePath = "C:\\Program Files\\My App\\corvid.exe";
  SetField("ServiceSwitch", "-svc");
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_EQ(fake::ServiceManager().services.at("CorvidTest").imagePath,
            "\"C:\\Program Files\\My App\\corvid.exe\" -svc");
  EXPECT_EQ(Values(kEventKey)["EventMessageFile"].data,
            std::string("C:\\Program Files\\My App\\corvid.exe") + '\0');
}

TEST_F(ServiceCommandsTest, APathTheManagerWouldExpandIsInstalledByItsShortAliasOrRefused) {
  // The manager expands %NAME% in the image path: "%OS%" became "Windows_NT"
  // and the start failed with "file not found".
  const std::string refused =
      "The service can't be installed from '%s': the service manager would read the text between two '%' in that "
      "path as a variable's name, and the folder has no short name without '%'. Move the launcher to a folder "
      "whose path has no '%'.\n";
  const struct {
    std::string path;
    std::string alias;  // empty: none
    std::string installed;  // empty: refused
  } rows[] = {
      {"C:\\Tools %OS% edition\\svc.exe", "C:\\TOOLSO~1\\svc.exe", "C:\\TOOLSO~1\\svc.exe"},
      {"C:\\Tools %OS% edition\\svc.exe", "", ""},
      {"C:\\%A%x\\svc.exe", "C:\\%A%X~1\\svc.exe", ""},
      {"C:\\apps\\svc%1%.exe", "C:\\apps\\SVC1~1.EXE", "C:\\apps\\SVC1~1.EXE"},
      // One '%' names no variable: the path stays as it is.
      {"C:\\100% sure\\svc.exe", "", "C:\\100% sure\\svc.exe"},
  };
  for (const auto& row : rows) {
    fake::Reset();
    SetField("ServiceName", "CorvidTest");
    fake::Get().modulePath = row.path;
    if (!row.alias.empty()) fake::Get().shortAliases[row.path] = row.alias;
    ASSERT_TRUE(Dispatch({"-install"})) << row.path;
    if (row.installed.empty()) {
      std::string expected = refused;
      expected.replace(expected.find("%s"), 2, row.path);
      EXPECT_EQ(exitCode, -1) << row.path;
      EXPECT_EQ(fake::Get().standardError, expected);
      EXPECT_TRUE(fake::ServiceManager().services.empty()) << row.path;
      EXPECT_TRUE(fake::RegistryWrite().keys.empty()) << row.path;
      continue;
    }
    EXPECT_EQ(exitCode, 0) << row.path << fake::Get().standardError;
    EXPECT_EQ(fake::ServiceManager().services.at("CorvidTest").imagePath,
              "\"" + row.installed + "\" -startlauncherinservicemode");
    EXPECT_EQ(Values(kEventKey)["EventMessageFile"].data, row.installed + '\0');
  }
}

TEST_F(ServiceCommandsTest, EmptyDescriptionWritesNoDescription) {
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_FALSE(KeyExists(kServiceKey));
  EXPECT_TRUE(fake::ServiceManager().descriptions.empty());
  EXPECT_EQ(fake::ServiceManager().configCalls, std::vector<std::string>{});
  EXPECT_EQ(fake::Get().standardOutput, "Service installed: CorvidTest\n");
}

TEST_F(ServiceCommandsTest, SecondInstallReportsTheServiceExistsAndChangesNothing) {
  ASSERT_TRUE(Dispatch({"-install"}));
  fake::RegistryWrite().keys.clear();
  fake::Get().standardOutput.clear();
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_EQ(fake::Get().standardError, "Service is already installed: CorvidTest\n");
  EXPECT_EQ(fake::Get().standardOutput, "");
  EXPECT_TRUE(fake::RegistryWrite().keys.empty());
  ExpectNoHandlesLeft();
}

TEST_F(ServiceCommandsTest, InstallReportsAndFailsWhenExistenceCantBeTold) {
  // Said nothing and ended with 0 before: a failure that looked like success.
  for (os::ErrorCode error : {os::kErrorAccessDenied, os::kErrorInvalidParameter}) {
    fake::Reset();
    SetField("ServiceName", "CorvidTest");
    fake::Get().errorTexts[os::kErrorInvalidParameter] = "The parameter is incorrect.\r\n";
    bool managerRefuses = error == os::kErrorAccessDenied;
    if (managerRefuses) {
      fake::ServiceManager().openManagerError = error;
    } else {
      fake::ServiceManager().openServiceError = error;
    }
    ASSERT_TRUE(Dispatch({"-install"}));
    EXPECT_EQ(exitCode, -1) << error;
    EXPECT_EQ(fake::Get().standardError, fake::Get().errorTexts[error] + "\n") << error;
    EXPECT_EQ(fake::Get().standardOutput, "") << error;
    EXPECT_TRUE(fake::ServiceManager().services.empty());
    ExpectNoHandlesLeft();
  }
}

TEST_F(ServiceCommandsTest, InstallRefusesANameTheServiceManagerCantTake) {
  const struct {
    std::string name;
    const char* problem;
  } rows[] = {
      {"Back\\Slash", "contains '\\', which a service name can't hold"},
      {"fwd/slash", "contains '/', which a service name can't hold"},
      {std::string(182, 'n'), "is 182 characters long; a service name holds at most 181"},
      {std::string(256, 'n'), "is 256 characters long; a service name holds at most 181"},
      {std::string(300, 'n'), "is 300 characters long; a service name holds at most 181"},
  };
  for (const auto& row : rows) {
    fake::Reset();
    fake::Get().errorTexts[os::kErrorInvalidServiceName] = "The format of the specified service name is invalid.\r\n";
    SetField("ServiceName", row.name);
    ASSERT_TRUE(Dispatch({"-install"})) << row.name;
    EXPECT_EQ(exitCode, -1) << row.name;
    EXPECT_EQ(fake::Get().standardError, "Internal error RC000009 in service name '" + row.name + "' " + row.problem +
                                             "\n\nReason: The format of the specified service name is invalid.\r\n\n");
    EXPECT_EQ(fake::Get().standardOutput, "") << row.name;
    // Refused before the manager is asked: nothing half-installed.
    EXPECT_TRUE(fake::ServiceManager().managerAccess.empty()) << row.name;
    EXPECT_TRUE(fake::ServiceManager().services.empty()) << row.name;
    EXPECT_TRUE(fake::RegistryWrite().keys.empty()) << row.name;
  }
  // The longest name that fits both the manager and the event source key.
  fake::Reset();
  SetField("ServiceName", std::string(181, 'n'));
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(fake::ServiceManager().services.count(std::string(181, 'n')), 1u);
}

TEST_F(ServiceCommandsTest, FailingInstallStepsReportTheSystemReasonAndKeepTheService) {
  struct Case {
    const char* what;
    void (*arrange)();
    bool serviceRemains;
  };
  const std::vector<Case> cases = {
      {"create service", [] { fake::ServiceManager().createError = os::kErrorAccessDenied; }, false},
      {"create event key", [] { fake::RegistryWrite().createError = os::kErrorAccessDenied; }, true},
      {"open event key", [] { fake::RegistryWrite().openError = os::kErrorAccessDenied; }, true},
      {"message file", [] { fake::RegistryWrite().setErrors["EventMessageFile"] = os::kErrorAccessDenied; }, true},
      {"types", [] { fake::RegistryWrite().setErrors["TypesSupported"] = os::kErrorAccessDenied; }, true},
      {"description", [] { fake::ServiceManager().configErrors["description"] = os::kErrorAccessDenied; }, true},
  };
  for (const Case& c : cases) {
    fake::Reset();
    SetField("ServiceName", "CorvidTest");
    SetField("ServiceDescription", "A description");
    PrepareServiceKey();
    c.arrange();
    ASSERT_TRUE(Dispatch({"-install"})) << c.what;
    EXPECT_EQ(exitCode, -1) << c.what;
    // The reason is the registry call's own status, not a stale last error.
    EXPECT_EQ(fake::Get().standardError, "Access is denied.\r\n\n") << c.what;
    EXPECT_EQ(fake::Get().standardOutput, "") << c.what;
    EXPECT_EQ(fake::ServiceManager().services.count("CorvidTest"), c.serviceRemains ? 1u : 0u) << c.what;
    ExpectNoHandlesLeft();
    if (c.serviceRemains) {
      fake::Get().standardError.clear();
      ASSERT_TRUE(Dispatch({"-install"}));
      EXPECT_EQ(exitCode, 0) << c.what;  // a refusal, not a failure
      EXPECT_EQ(fake::Get().standardError, "Service is already installed: CorvidTest\n") << c.what;
    }
  }
}

TEST_F(ServiceCommandsTest, ModulePathTooLongForItsBufferIsRefusedNotCut) {
  fake::Get().modulePath = "C:\\" + std::string(300, 'a') + "\\corvid.exe";
  fake::Get().errorTexts[os::kErrorInsufficientBuffer] = "The data area passed to a system call is too small.\r\n";
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(fake::Get().standardError, "The data area passed to a system call is too small.\r\n\n");
  EXPECT_TRUE(fake::ServiceManager().services.empty());
  EXPECT_EQ(fake::Get().standardOutput, "");
}

TEST_F(ServiceCommandsTest, UninstallDeletesTheServiceAndLeavesTheEventSource) {
  ASSERT_TRUE(Dispatch({"-install"}));
  fake::Get().standardOutput.clear();
  ASSERT_TRUE(Dispatch({"-uninstall"}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(fake::Get().standardOutput, "Service uninstalled: CorvidTest\n");
  EXPECT_TRUE(fake::ServiceManager().services.empty());
  EXPECT_EQ(fake::ServiceManager().managerAccess.back(), 0xF003Fu);
  EXPECT_EQ(fake::ServiceManager().serviceAccess.back(), 0x10000u);
  EXPECT_TRUE(KeyExists(kEventKey));
  ExpectNoHandlesLeft();

  // A later installation opens the kept key and overwrites its values.
  Values(kEventKey)["EventMessageFile"] = {fake::kRegExpandSz, "old"};
  fake::Get().modulePath = "D:\\new\\corvid.exe";
  ASSERT_TRUE(Dispatch({"-install"}));
  EXPECT_EQ(Values(kEventKey)["EventMessageFile"].data, std::string("D:\\new\\corvid.exe") + '\0');
}

TEST_F(ServiceCommandsTest, UninstallFailuresReportTheSystemText) {
  struct Case {
    const char* what;
    void (*arrange)();
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"manager refuses", [] { fake::ServiceManager().openManagerError = os::kErrorAccessDenied; },
       "Access is denied.\r\n\n"},
      {"not installed", [] {}, "The specified service does not exist as an installed service.\r\n\n"},
      {"delete refused",
       [] {
         fake::ServiceManager().services["CorvidTest"] = {};
         fake::ServiceManager().deleteError = os::kErrorAccessDenied;
       },
       "Access is denied.\r\n\n"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    SetField("ServiceName", "CorvidTest");
    c.arrange();
    ASSERT_TRUE(Dispatch({"-uninstall"})) << c.what;
    EXPECT_EQ(exitCode, -1) << c.what;
    EXPECT_EQ(fake::Get().standardError, c.reason) << c.what;
    EXPECT_EQ(fake::Get().standardOutput, "") << c.what;
    ExpectNoHandlesLeft();
  }
}

TEST_F(ServiceCommandsTest, ServiceSwitchAtAPromptPrintsNothing) {
  fake::ServiceManager().dispatcherError = 1063;
  ASSERT_TRUE(Dispatch({"-startlauncherinservicemode"}));
  EXPECT_EQ(fake::ServiceManager().dispatcherNames, std::vector<std::string>{"CorvidTest"});
  EXPECT_EQ(gRunMode.load(), RunMode::Service);
  EXPECT_EQ(fake::Get().standardOutput + fake::Get().standardError, "");
  EXPECT_TRUE(fake::Get().events.empty());
}

TEST_F(ServiceCommandsTest, RegistryWritersTellTheirThreeOutcomes) {
  const os::RegistryRoot hklm = os::RegistryRoot::LocalMachine;
  EXPECT_EQ(WriteRegistryExpandString(hklm, "Missing", "V", "x"), -1);
  EXPECT_EQ(WriteRegistryDword(hklm, "Missing", "V", 1), -1);
  EXPECT_EQ(CreateRegistryKey(hklm, "K"), 0);
  EXPECT_EQ(CreateRegistryKey(hklm, "K"), 0);  // an existing key is opened
  EXPECT_EQ(WriteRegistryExpandString(hklm, "K", "S", ""), 0);
  EXPECT_EQ(Values("K")["S"].data, std::string(1, '\0'));
  EXPECT_EQ(WriteRegistryDword(hklm, "K", "D", 0x01020304), 0);
  EXPECT_EQ(Values("K")["D"].data, std::string("\x04\x03\x02\x01", 4));
  fake::RegistryWrite().setErrors["S"] = os::kErrorAccessDenied;
  fake::RegistryWrite().setErrors["D"] = os::kErrorAccessDenied;
  EXPECT_EQ(WriteRegistryExpandString(hklm, "K", "S", "x"), 1);
  EXPECT_EQ(WriteRegistryDword(hklm, "K", "D", 2), 1);
  fake::RegistryWrite().createError = os::kErrorAccessDenied;
  EXPECT_EQ(CreateRegistryKey(hklm, "Other"), -1);
  EXPECT_EQ(fake::RegistryWrite().openKeys, 0);
}

}  // namespace
}  // namespace corvid
