// Recovery on failure, the service's account and the delayed start: the
// slot texts checked and turned into the settings of each service manager,
// and what -install makes of them on the fake Windows manager and as a
// systemd unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_commands.h"
#include "service/service_recovery.h"
#include "service/systemd_unit.h"
#include "tests/fakes/fake_service_manager.h"
#include "tests/unit/service_test_support.h"

namespace corvid {
namespace {

using service_testing::ServiceTest;
using service_testing::SetField;

// Feeds tables of setting texts to the parsers and compares the parsed value or the refusal, then
// runs -install against fakes and inspects what they recorded. A parser returns its message, empty
// for an accepted text, and hands the value back through an out parameter. The install tests first
// set fields, then call Dispatch, and last read the exit code, the captured output and the fake
// manager's records, which are global state shared between cases. Action lists are compared as
// text: the helper here turns {1, 5000}, {0, 0} into 1/5000;0/0, and an empty list into an empty
// string.
std::string Describe(const std::vector<os::RecoveryAction>& actions) {
  std::string text;
  for (const auto& a : actions) {
    text += (text.empty() ? "" : ";") + std::to_string(a.type) + "/" + std::to_string(a.delayMs);
  }
  return text;
}

TEST(FailureActions, AcceptedAndRefusedTexts) {
  struct Case {
    const char* text;
    const char* actions;  // type/delay;... when accepted
    const char* problem;  // a part of the message when refused
  };
  // Besides the syntax, the rows fix the edges: 2147483647 is the largest accepted delay and one
  // more is refused, while the 23-digit number checks that a value too big for 64 bits is refused
  // and doesn't wrap into the range. Spaces and letter case don't matter, none takes only a delay
  // of 0, and a semicolon at the end counts as an empty fourth or later piece would: as an empty
  // action.
  const Case cases[] = {
      {"", "", nullptr},
      {"  ", "", nullptr},
      {"restart/5000", "1/5000", nullptr},
      {"restart/5000;restart/30000;none/0", "1/5000;1/30000;0/0", nullptr},
      {" Restart / 0 ; REBOOT/60000 ", "1/0;2/60000", nullptr},
      {"none/0", "0/0", nullptr},
      {"restart/2147483647", "1/2147483647", nullptr},
      {"restart/2147483648", nullptr, "'restart/2147483648' needs a delay of 0 to 2147483647"},
      {"restart/99999999999999999999999", nullptr, "'restart/99999999999999999999999' needs a delay"},
      {"restart/-1", nullptr, "'restart/-1' needs a delay"},
      {"restart/5s", nullptr, "'restart/5s' needs a delay"},
      {"restart/", nullptr, "'restart/' needs a delay"},
      {"restart", nullptr, "'restart' has no delay"},
      {"none/5", nullptr, "'none/5': none waits for nothing"},
      {"restart/1;run/1000", nullptr, "'run/1000': run is not offered"},
      {"retsart/100", nullptr, "'retsart/100' has an unknown action 'retsart'"},
      {"/100", nullptr, "unknown action ''"},
      {"restart/1;;none/0", nullptr, "'restart/1;;none/0' has an empty action"},
      {"restart/1;", nullptr, "has an empty action"},
      {"restart/1;restart/2;restart/3;none/0", nullptr, "has more than 3 actions"},
  };
  for (const Case& c : cases) {
    // Starts with an entry that no row expects, so a parser that appended or returned early would
    // show it as 2/9. Both an accepted empty text and a refused one have to clear the list.
    std::vector<os::RecoveryAction> actions = {{os::kRecoveryReboot, 9}};
    const std::string problem = ParseFailureActions(c.text, actions);
    // A null actions marks a refused row. Such a row must then have a problem text, because find()
    // can't take a null pointer.
    if (c.actions != nullptr) {
      EXPECT_EQ(problem, "") << c.text;
      EXPECT_EQ(Describe(actions), c.actions) << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
      // rfind with position 0 can match only at the very start, so this is a starts-with test: the
      // message must lead with the name of the setting to correct.
      EXPECT_EQ(problem.rfind("ServiceFailureActions: ", 0), 0u) << problem;
      EXPECT_TRUE(actions.empty()) << c.text;
    }
  }
  EXPECT_EQ(CheckFailureResetSeconds(0), "");
  EXPECT_EQ(CheckFailureResetSeconds(86400), "");
  EXPECT_EQ(CheckFailureResetSeconds(-5), "ServiceFailureResetSeconds: -5 is negative; give 0 or more seconds");
}

TEST(ServiceAccounts, WindowsNamesWithoutAPasswordOnly) {
  struct Case {
    const char* text;
    bool interactive;
    const char* account;  // when accepted
    const char* problem;
  };
  const Case cases[] = {
      {"", false, "", nullptr},
      {"LocalSystem", true, "", nullptr},
      // Refused before as "would need a password".
      {"NT AUTHORITY\\SYSTEM", true, "", nullptr},
      {"nt authority\\system", false, "", nullptr},
      {".\\LocalSystem", false, "", nullptr},
      {"LocalService", false, "NT AUTHORITY\\LocalService", nullptr},
      {"localservice", false, "NT AUTHORITY\\LocalService", nullptr},
      {"NT AUTHORITY\\LocalService", false, "NT AUTHORITY\\LocalService", nullptr},
      {"NetworkService", false, "NT AUTHORITY\\NetworkService", nullptr},
      {" nt authority\\networkservice ", false, "NT AUTHORITY\\NetworkService", nullptr},
      {"NT SERVICE\\CorvidTest", false, "NT SERVICE\\CorvidTest", nullptr},
      {"nt service\\corvidtest", false, "NT SERVICE\\CorvidTest", nullptr},
      {"NT SERVICE\\Other", false, nullptr, "'NT SERVICE\\Other' is not this service's virtual account; write NT SERVICE\\CorvidTest"},
      {"NT SERVICE\\", false, nullptr, "is not this service's virtual account"},
      {".\\bob", false, nullptr, "'.\\bob' would need a password, which an executable must not carry"},
      {"DOMAIN\\svc", false, nullptr, "would need a password"},
      {"bob@example.com", false, nullptr, "would need a password"},
      {"LocalService", true, nullptr, "'LocalService' can't run an interactive service"},
  };
  for (const Case& c : cases) {
    std::string account = "stale";
    const std::string problem = WindowsServiceAccount(c.text, "CorvidTest", c.interactive, account);
    if (c.account != nullptr) {
      EXPECT_EQ(problem, "") << c.text;
      EXPECT_EQ(account, c.account) << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
      EXPECT_EQ(problem.rfind("ServiceAccount: ", 0), 0u) << problem;
      EXPECT_EQ(account, "") << c.text;
    }
  }
}

TEST(ServiceAccounts, LinuxUserNames) {
  // The name ends up in a User= line of the unit, so a line break in it would start a directive of
  // its own; that is what the User=root row is for. The last row is 33 letters and digits
  // beginning with a letter, so its length is the only ground for refusing it.
  const struct {
    const char* text;
    const char* user;
    const char* problem;
  } cases[] = {
      {"", "", nullptr},
      {"corvid", "corvid", nullptr},
      {" _svc-1.a ", "_svc-1.a", nullptr},
      {"LocalService", nullptr, "'LocalService' is a Windows account"},
      {"NT SERVICE\\corvid", nullptr, "is a Windows account"},
      {"-rf", nullptr, "'-rf' is not a user name"},
      {"1abc", nullptr, "is not a user name"},
      {"a b", nullptr, "is not a user name"},
      {"a\nUser=root", nullptr, "is not a user name"},
      {"abcdefghijklmnopqrstuvwxyz0123456", nullptr, "is not a user name"},
  };
  for (const auto& c : cases) {
    std::string user = "stale";
    const std::string problem = LinuxServiceUser(c.text, user);
    if (c.user != nullptr) {
      EXPECT_EQ(problem, "") << c.text;
      EXPECT_EQ(user, c.user) << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
      EXPECT_EQ(user, "") << c.text;
    }
  }
}

TEST(UnitRecovery, RestartsAtTheStartOfTheListBecomeRestartAndStartLimits) {
  // A list that stops in none needs a start limit, and the burst counts the first start as well:
  // two restarts then none gives 2 + 1 = 3, one restart then none gives 2. A list ending in a
  // restart goes on restarting, so the interval is 0, which turns systemd's limit off; a reset
  // time of 0 does the same. RestartSec takes only the first delay, so the 30000 appears nowhere.
  // With none in front there is nothing to restart and both texts stay empty.
  const struct {
    const char* actions;
    int resetSeconds;
    const char* unitLines;
    const char* serviceLines;
  } cases[] = {
      {"", 86400, "", ""},
      {"none/0", 86400, "", ""},
      {"none/0;restart/100", 86400, "", ""},
      {"restart/5000", 86400, "StartLimitIntervalSec=0\n", "Restart=on-failure\nRestartSec=5000ms\n"},
      {"restart/5000;restart/30000", 600, "StartLimitIntervalSec=0\n", "Restart=on-failure\nRestartSec=5000ms\n"},
      {"restart/5000;restart/30000;none/0", 86400, "StartLimitIntervalSec=86400\nStartLimitBurst=3\n",
       "Restart=on-failure\nRestartSec=5000ms\n"},
      {"restart/0;none/0", 60, "StartLimitIntervalSec=60\nStartLimitBurst=2\n", "Restart=on-failure\nRestartSec=0ms\n"},
      {"restart/250;none/0", 0, "StartLimitIntervalSec=0\n", "Restart=on-failure\nRestartSec=250ms\n"},
  };
  for (const auto& c : cases) {
    std::vector<os::RecoveryAction> actions;
    // The rows go through the real parser, so its result is a precondition here: ASSERT leaves the
    // whole test rather than comparing lines built from a wrong list.
    ASSERT_EQ(ParseFailureActions(c.actions, actions), "") << c.actions;
    const UnitRecovery recovery = BuildUnitRecovery(actions, c.resetSeconds);
    EXPECT_EQ(recovery.unitLines, c.unitLines) << c.actions;
    EXPECT_EQ(recovery.serviceLines, c.serviceLines) << c.actions;
  }
  std::vector<os::RecoveryAction> actions;
  // The reboot passes the parser, whose syntax both platforms share; it takes the separate Linux
  // check to refuse it.
  ASSERT_EQ(ParseFailureActions("restart/1;reboot/1", actions), "");
  EXPECT_NE(LinuxRecoveryProblem(actions).find("reboot is a recovery of the Windows service manager"),
            std::string::npos);
}

class RecoveryInstallTest : public ServiceTest {
 protected:
  bool Dispatch(const char* sw) {
    std::string program = "corvid";
    std::string argument = sw;
    char* argv[] = {program.data(), argument.data(), nullptr};
    exitCode = 12345;
    return DispatchServiceCommand(2, argv, ExtractionResult(), exitCode);
  }
  int exitCode = 12345;
};

TEST_F(RecoveryInstallTest, WindowsInstallSetsAccountRecoveryAndDelayedStart) {
  struct Case {
    const char* actions;
    const char* reset;
    const char* account;
    const char* delayed;
    const char* manual;
    const char* registeredAccount;  // null: none given to the manager
    const char* recovery;           // null: not set
    int delayedStart;               // -1 not set
  };
  // The last row also has a reset time of -7, which is refused elsewhere. With no failure actions
  // there is nothing to reset, and the install is expected to go through without a word about it.
  const Case cases[] = {
      // The shipped values: nothing beyond the registration of today.
      {"", "86400", "", "0", "0", nullptr, nullptr, -1},
      {"restart/5000;restart/30000;none/0", "3600", "LocalService", "1", "0", "NT AUTHORITY\\LocalService",
       "1/5000;1/30000;0/0 reset 3600", 1},
      {"reboot/60000", "86400", "NT SERVICE\\CorvidTest", "0", "0", "NT SERVICE\\CorvidTest",
       "2/60000 reset 86400", -1},
      // A delayed start is for automatic services only.
      {"", "-7", "NetworkService", "1", "1", "NT AUTHORITY\\NetworkService", nullptr, -1},
  };
  for (const Case& c : cases) {
    // Gives this case fresh fakes. GoogleTest also calls SetUp before the test body and TearDown
    // after it, so both run once more than there are cases and have to bear being repeated.
    SetUp();
    SetField("ServiceFailureActions", c.actions);
    SetField("ServiceFailureResetSeconds", c.reset);
    SetField("ServiceAccount", c.account);
    SetField("ServiceDelayedStart", c.delayed);
    SetField("ServiceManualStart", c.manual);
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, 0) << c.actions << fake::Get().standardError;
    auto& s = fake::ServiceManager();
    ASSERT_EQ(s.services.count("CorvidTest"), 1u);
    const auto& account = s.services.at("CorvidTest").account;
    // An absent account and an empty one are different things to the manager, so the check is on
    // has_value() and not on the text.
    EXPECT_EQ(account.has_value(), c.registeredAccount != nullptr) << c.account;
    // Both sides are tested again because EXPECT doesn't stop the test: after a mismatch above,
    // one of them would be empty or null here.
    if (account && c.registeredAccount) {
      EXPECT_EQ(*account, c.registeredAccount);
    }
    EXPECT_EQ(s.recovery.count("CorvidTest") != 0, c.recovery != nullptr) << c.actions;
    // The second condition keeps at() from throwing when the recovery is missing, which the line
    // above has already reported.
    if (c.recovery != nullptr && s.recovery.count("CorvidTest") != 0) {
      const auto& r = s.recovery.at("CorvidTest");
      EXPECT_EQ(Describe(r.actions) + " reset " + std::to_string(r.resetSeconds), c.recovery);
      // With the actions, a stop with an error counts as a failure too.
      EXPECT_TRUE(s.nonCrashFailures.count("CorvidTest") != 0 && s.nonCrashFailures.at("CorvidTest"));
    } else {
      EXPECT_EQ(s.nonCrashFailures.count("CorvidTest"), 0u);
    }
    EXPECT_EQ(fake::Get().standardError, "") << c.actions;
    // Folds three states into one number: -1 when the setting was never sent, 0 when it was sent
    // as off, 1 when sent as on. A plain truth test would confuse the first two.
    EXPECT_EQ(s.delayedStart.count("CorvidTest") != 0 ? (s.delayedStart.at("CorvidTest") ? 1 : 0) : -1,
              c.delayedStart)
        << c.actions;
    EXPECT_TRUE(s.openHandles.empty());
    TearDown();
  }
}

TEST_F(RecoveryInstallTest, RefusedSettingsInstallNothingAndNameTheValue) {
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"ServiceFailureActions", "restart/5000;run/1000",
       "ServiceFailureActions: 'run/1000': run is not offered"},
      {"ServiceFailureActions", "restart/soon", "ServiceFailureActions: 'restart/soon' needs a delay"},
      {"ServiceFailureResetSeconds", "-1", "ServiceFailureResetSeconds: -1 is negative"},
      {"ServiceAccount", "CONTOSO\\svc", "ServiceAccount: 'CONTOSO\\svc' would need a password"},
      {"ServiceInteractive", "1", "ServiceAccount: 'LocalService' can't run an interactive service"},
  };
  for (const Case& c : cases) {
    SetUp();
    // A valid base comes first and the case then overwrites one field of it, so the order matters.
    // Two rows depend on the base: the interactive one clashes with LocalService, and the negative
    // reset time is looked at only when there are actions.
    SetField("ServiceFailureActions", "restart/100");
    SetField("ServiceAccount", "LocalService");
    SetField(c.field, c.text);
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, -1) << c.text;
    EXPECT_EQ(fake::Get().standardError.rfind(c.message, 0), 0u) << fake::Get().standardError;
    EXPECT_EQ(fake::Get().standardOutput, "") << c.text;
    // Validation has to be finished before the manager is touched: no service may be registered,
    // and no setting sent for one.
    EXPECT_TRUE(fake::ServiceManager().services.empty()) << c.text;
    EXPECT_TRUE(fake::ServiceManager().configCalls.empty()) << c.text;
    TearDown();
  }
}

TEST_F(RecoveryInstallTest, SettingsTheManagerRefusesTakeTheServiceAwayAgain) {
  // These words are the fake's names for its configuration calls. The same word selects the call
  // that fails and begins the entry recorded for it, which the last check of the loop relies on.
  for (const char* setting : {"actions", "flag", "delayed"}) {
    SetUp();
    SetField("ServiceFailureActions", "restart/100");
    SetField("ServiceDelayedStart", "1");
    fake::ServiceManager().configErrors[setting] = os::kErrorAccessDenied;
    fake::Get().errorTexts[os::kErrorAccessDenied] = "Access is denied.\r\n";
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, -1) << setting;
    // The system's text is passed on with its own line end, and the report adds one more newline,
    // hence the odd ending.
    EXPECT_EQ(fake::Get().standardError, "Access is denied.\r\n\n") << setting;
    // Not left installed without its recovery: the next -install starts afresh.
    EXPECT_TRUE(fake::ServiceManager().services.empty()) << setting;
    EXPECT_TRUE(fake::ServiceManager().openHandles.empty()) << setting;
    // The refused call must be the last one recorded, so nothing further is set once the install
    // is being undone. For "actions", that means neither the read-back nor the flag is tried.
    EXPECT_EQ(fake::ServiceManager().configCalls.back(), std::string(setting) + " CorvidTest");
    TearDown();
  }
  // A read-back that fails only leaves the check out; one the manager
  // doesn't know at all (Wine's) says that it keeps no actions either.
  struct Query {
    os::ErrorCode error;
    const char* report;
  };
  for (const Query& q : {Query{os::kErrorAccessDenied, ""},
                         Query{os::kErrorInvalidLevel,
                               "The service manager doesn't keep the failure actions (ServiceFailureActions) (it "
                               "can't report them back: Invalid level.); the service is installed without it.\n"}}) {
    SetUp();
    SetField("ServiceFailureActions", "restart/100");
    // Only the read-back fails here; the settings themselves are accepted, so the service has to
    // stay installed with exit code 0 in both cases.
    fake::ServiceManager().configErrors["query"] = q.error;
    // The line end given here is missing from the expected report, where the text stands inside a
    // sentence as "Invalid level.", so it has to be trimmed before use.
    fake::Get().errorTexts[os::kErrorInvalidLevel] = "Invalid level.\r\n";
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(fake::Get().standardError, q.report);
    EXPECT_EQ(fake::ServiceManager().services.count("CorvidTest"), 1u);
    TearDown();
  }
}

TEST_F(RecoveryInstallTest, ASettingTheManagerDoesntHoldIsLeftOutWithAReport) {
  // Wine's manager and those before Vista know neither the flag nor the
  // delayed start.
  SetField("ServiceFailureActions", "restart/100");
  SetField("ServiceDelayedStart", "1");
  // The error code decides the outcome: access denied on these same two calls takes the service
  // away again, while an invalid level means the manager doesn't know the setting, and the install
  // goes on without it.
  fake::ServiceManager().configErrors = {{"flag", os::kErrorInvalidLevel}, {"delayed", os::kErrorInvalidLevel}};
  // The call that sets the actions still succeeds, so only the read-back can reveal the loss: one
  // action was sent and 0 are held, which gives the "0 of 1" below.
  fake::ServiceManager().keepsFailureActions = false;
  fake::Get().errorTexts[os::kErrorInvalidLevel] = "Invalid level.\r\n";
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(fake::Get().standardError,
            "The service manager doesn't keep the failure actions (ServiceFailureActions) (it holds 0 of 1 "
            "actions after taking them); the service is installed without it.\n"
            "The service manager doesn't keep failure actions for a service that stops with an error "
            "(Invalid level.); the service is installed without it.\n"
            "The service manager doesn't keep a delayed start (ServiceDelayedStart) (Invalid level.); the "
            "service is installed without it.\n");
  EXPECT_EQ(fake::Get().standardOutput, "Service installed: CorvidTest\n");
  EXPECT_EQ(fake::ServiceManager().services.count("CorvidTest"), 1u);
  // The order is part of the check: the actions are read back straight after being set, and the
  // flag and the delayed start are still tried although the actions were not kept.
  EXPECT_EQ(fake::ServiceManager().configCalls,
            (std::vector<std::string>{"actions CorvidTest", "query CorvidTest", "flag CorvidTest",
                                      "delayed CorvidTest"}));
}

class RecoveryUnitTest : public RecoveryInstallTest {
 protected:
  // Turns the install fixture into a systemd one. The base runs first so that these values are
  // laid over its own. The loops that call SetUp by hand reach this override too, so a case must
  // make its changes after that call.
  void SetUp() override {
    RecoveryInstallTest::SetUp();
    fake::ServiceManager().unitFiles = true;
    fake::ServiceManager().perUser = false;
    fake::ServiceManager().users = {"root", "corvid"};
    fake::Get().modulePath = "/opt/orders/corvid";
  }
  // Gives an empty string when no unit was written, so a missing unit shows up as a difference in
  // text and not as an exception from at().
  static std::string Unit() {
    const auto& units = fake::ServiceManager().units;
    return units.count("/units/CorvidTest.service") != 0 ? units.at("/units/CorvidTest.service") : "";
  }
};

TEST_F(RecoveryUnitTest, TheUnitCarriesRestartLimitsAndUser) {
  SetField("ServiceFailureActions", "restart/5000;restart/30000;none/0");
  SetField("ServiceFailureResetSeconds", "3600");
  SetField("ServiceAccount", "corvid");
  SetField("ServiceDelayedStart", "1");  // no effect under systemd
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(exitCode, 0) << fake::Get().standardError;
  // The whole text is compared, so a line added, dropped or moved fails the test. The burst of 3
  // is two restarts plus the first start, the 30000 delay has no line, and the working directory
  // is the folder of the module path set in SetUp.
  EXPECT_EQ(Unit(),
            "[Unit]\n"
            "Description=CorvidTest\n"
            "StartLimitIntervalSec=3600\n"
            "StartLimitBurst=3\n"
            "\n[Service]\n"
            "Type=notify\n"
            "ExecStart=\"/opt/orders/corvid\" \"-startlauncherinservicemode\"\n"
            "WorkingDirectory=/opt/orders\n"
            "TimeoutStopSec=40\n"
            "KillMode=mixed\n"
            "Restart=on-failure\n"
            "RestartSec=5000ms\n"
            "User=corvid\n"
            "\n[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST_F(RecoveryUnitTest, RefusedSettingsWriteNoUnit) {
  struct Case {
    const char* field;
    const char* text;
    bool perUser;
    const char* message;
  };
  const Case cases[] = {
      {"ServiceAccount", "nobody2", false, "ServiceAccount: there is no user 'nobody2' on this system\n"},
      {"ServiceAccount", "NetworkService", false, "ServiceAccount: 'NetworkService' is a Windows account"},
      {"ServiceAccount", "corvid", true, "ServiceAccount: a user's own systemd can't run a service as another "
                                         "user ('corvid'); install as root\n"},
      {"ServiceFailureActions", "restart/100;reboot/0", false, "ServiceFailureActions: reboot is a recovery"},
      {"ServiceFailureActions", "run/0", false, "ServiceFailureActions: 'run/0': run is not offered"},
      {"ServiceFailureResetSeconds", "-3", false, "ServiceFailureResetSeconds: -3 is negative"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp, which puts this back to false. Only in the per-user case is an account
    // that does exist, corvid, refused.
    fake::ServiceManager().perUser = c.perUser;
    SetField("ServiceFailureActions", "restart/100");
    SetField(c.field, c.text);
    ASSERT_TRUE(Dispatch("-install"));
    EXPECT_EQ(exitCode, -1) << c.text;
    EXPECT_EQ(fake::Get().standardError.rfind(c.message, 0), 0u) << fake::Get().standardError;
    // A refusal must come before the unit file is written and before any command goes to systemd,
    // so both records stay empty.
    EXPECT_TRUE(fake::ServiceManager().units.empty()) << c.text;
    EXPECT_TRUE(fake::ServiceManager().controlCommands.empty()) << c.text;
    TearDown();
  }
  // A lookup that fails is kept apart from a user who isn't there. The name corvid is among the
  // fake's users, so the error set below is the only cause for refusal, and the message must give
  // the system's reason. TearDown is left to GoogleTest, since nothing follows this case.
  SetUp();
  SetField("ServiceAccount", "corvid");
  fake::ServiceManager().userLookupError = os::kErrorAccessDenied;
  fake::Get().errorTexts[os::kErrorAccessDenied] = "Permission denied";
  ASSERT_TRUE(Dispatch("-install"));
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(fake::Get().standardError, "ServiceAccount: the user can't be looked up: 'corvid': Permission denied\n");
  EXPECT_TRUE(fake::ServiceManager().units.empty());
}

}  // namespace
}  // namespace corvid
