// What a later start hands the running instance: the request's bytes both
// ways, every malformed or oversized form refused, and the handler setting
// read as package.Class.method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/instance_handler.h"
#include "formats/instance_request.h"
#include "tests/fakes/fake_instance_channel.h"
#include "tests/fakes/fake_machine.h"

namespace corvid {
namespace {

std::string Encoded(const InstanceRequest& request) {
  std::string bytes;
  EXPECT_TRUE(EncodeInstanceRequest(request, bytes));
  return bytes;
}

TEST(InstanceRequest, EveryTextComesBackAsItWent) {
  const InstanceRequest rows[] = {
      {"", {}},
      {"/home/zoë", {"", "a b", std::string("nul\0inside", 10), "\xF0\x9F\x98\x80", "\xFF not UTF-8"}},
      {"C:\\Users\\x", std::vector<std::string>(kMaxInstanceRequestArguments, "a")},
  };
  for (const InstanceRequest& row : rows) {
    InstanceRequest back;
    ASSERT_TRUE(DecodeInstanceRequest(Encoded(row), back)) << row.workingFolder;
    EXPECT_EQ(back.workingFolder, row.workingFolder);
    EXPECT_EQ(back.arguments, row.arguments);
  }
}

TEST(InstanceRequest, RequestsOverTheBoundsAreNotMade) {
  std::string bytes;
  EXPECT_FALSE(EncodeInstanceRequest({"", std::vector<std::string>(kMaxInstanceRequestArguments + 1, "")}, bytes));
  EXPECT_FALSE(EncodeInstanceRequest({"", {std::string(kMaxInstanceRequestBytes, 'x')}}, bytes));
  EXPECT_FALSE(EncodeInstanceRequest({std::string(kMaxInstanceRequestBytes, 'x'), {}}, bytes));
  // Just within: the header, two lengths and the rest of the bound.
  EXPECT_TRUE(EncodeInstanceRequest({"", {std::string(kMaxInstanceRequestBytes - 16, 'x')}}, bytes));
}

TEST(InstanceRequest, AnythingButOneWholeRequestIsRefused) {
  const std::string good = Encoded({"/f", {"one", "two"}});
  std::string longCount = good;
  longCount[4] = '\x7f';  // more texts than the bytes hold
  std::string hugeLength = good;
  hugeLength[8] = '\xff';
  hugeLength[11] = '\x7f';  // a length past the end
  std::string zeroCount = good;
  zeroCount[4] = '\0';
  std::string tooMany = good;
  tooMany[4] = '\x02';
  tooMany[5] = '\x20';  // 8194 texts
  const std::string rows[] = {
      "",
      "CVIR",
      "XVIR" + good.substr(4),
      good.substr(0, good.size() - 1),
      good + "x",
      longCount,
      hugeLength,
      zeroCount,
      tooMany,
      std::string(kMaxInstanceRequestBytes + 1, 'C'),
  };
  for (const std::string& row : rows) {
    InstanceRequest back{"kept", {"kept"}};
    EXPECT_FALSE(DecodeInstanceRequest(row, back)) << testing::PrintToString(row.substr(0, 16));
    EXPECT_EQ(back.workingFolder, "kept");  // a refused request changes nothing
  }
}

TEST(InstanceHandlerSetting, IsPackageClassAndMethod) {
  const struct {
    const char* text;
    bool ok;
    const char* className;
    const char* method;
  } rows[] = {
      {"app.Main.open", true, "app.Main", "open"},
      {"Main.open", true, "Main", "open"},
      {"a.b.Outer$Inner.handle", true, "a.b.Outer$Inner", "handle"},
      {"open", false, "", ""},
      {".open", false, "", ""},
      {"app.Main.", false, "", ""},
      {"app..Main.open", false, "", ""},
      {"app.Main.open()", false, "", ""},
      {"app/Main.open", true, "app/Main", "open"},
      {"app.Main.op en", false, "", ""},
      {"[Lapp.Main.open", false, "", ""},
  };
  for (const auto& row : rows) {
    std::string className;
    std::string method;
    EXPECT_EQ(ParseInstanceHandler(row.text, className, method), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(className, row.className) << row.text;
      EXPECT_EQ(method, row.method) << row.text;
    }
  }
}

class LaterStart : public testing::Test {
 protected:
  void SetUp() override { fake::ResetMachine(); }
  void TearDown() override { fake::ResetMachine(); }
};

TEST_F(LaterStart, HandsItsArgumentsAndStartFolderOver) {
  gConfig.InstanceHandler = "app.Main.open";
  gConfig.MainClass = "app/Main";
  gConfig.StartDirectory = "/start/here";
  const char* arguments[] = {"a.txt", "Zoë"};
  ASSERT_TRUE(HandOverToRunningInstance(2, arguments));
  const auto& channels = fake::InstanceChannels();
  ASSERT_EQ(channels.sent.size(), 1u);
  InstanceRequest sent;
  ASSERT_TRUE(DecodeInstanceRequest(channels.sent[0], sent));
  EXPECT_EQ(sent.workingFolder, "/start/here");
  EXPECT_EQ(sent.arguments, (std::vector<std::string>{"a.txt", "Zoë"}));
  EXPECT_EQ(channels.sendTimeouts, std::vector<std::uint32_t>{kInstanceHandOverTimeoutMs});
}

TEST_F(LaterStart, WithoutAHandlerOrAnAnswerSaysAnInstanceRuns) {
  const char* arguments[] = {"a"};
  gConfig.MainClass = "app/Main";
  EXPECT_FALSE(HandOverToRunningInstance(1, arguments));  // no handler: nothing is sent
  EXPECT_TRUE(fake::InstanceChannels().sent.empty());
  gConfig.InstanceHandler = "app.Main.open";
  fake::InstanceChannels().sendTaken = false;
  EXPECT_FALSE(HandOverToRunningInstance(1, arguments));
  EXPECT_EQ(fake::InstanceChannels().sent.size(), 1u);
}

}  // namespace
}  // namespace corvid
