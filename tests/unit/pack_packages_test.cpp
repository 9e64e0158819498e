#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/deb_package.h"
#include "pack/msi_package.h"

namespace corvid::pack {
namespace {

TEST(PackPackages, DebianNamesFollowDebiansRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"greeter", true}, {"my-app", true},  {"app2", true},   {"g++", true},   {"a.b", true},
      {"9lives", true},  {"a", false},      {"", false},      {"Greeter", false}, {"-app", false},
      {"+app", false},   {"my_app", false}, {"my app", false}, {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDebianPackageName(c.first), c.second) << c.first;
}

TEST(PackPackages, DebianVersionsAreCheckedAsDpkgReadsThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.0", ""},
      {"1.2.3-SNAPSHOT", ""},
      {"2:1.0~rc1+dfsg-3", ""},
      {"", "is empty"},
      {"v1", "must start with a digit"},
      {"a:1.0", "has an epoch that is not a number"},
      {":1.0", "has an empty epoch"},
      {"1.0-", "ends in '-'"},
      {"1.0_2", "holds '_', which a Debian version can't"},
      {"1.0 beta", "holds ' ', which a Debian version can't"},
  };
  for (const auto& c : cases) EXPECT_EQ(DebianVersionProblem(c.first), c.second) << c.first;
}

TEST(PackPackages, MsiVersionsKeepTheThreeNumbersWindowsInstallerCompares) {
  struct Case {
    std::string given, version;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.3", true},        {"1.2.3.4", "1.2.3", true},  {"1.2.3-SNAPSHOT", "1.2.3", true},
      {"7", "7", true},                {"2.5-beta", "2.5", true},   {"255.255.65535", "255.255.65535", true},
      {"256.0", "", false},            {"1.256", "", false},        {"1.2.65536", "", false},
      {"v1.0", "", false},             {"", "", false},             {"1..2", "", false},
      {"99999999999999999999", "", false},
  };
  for (const Case& c : cases) {
    std::string version, error;
    EXPECT_EQ(MsiProductVersion(c.given, version, error), c.accepted) << c.given;
    if (c.accepted) {
      EXPECT_EQ(version, c.version) << c.given;
    } else {
      EXPECT_FALSE(error.empty()) << c.given;
    }
  }
}

}  // namespace
}  // namespace corvid::pack
