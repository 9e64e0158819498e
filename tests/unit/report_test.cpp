#include <string>

#include "base/catalogue.h"
#include "formats/slots.h"
#include "tests/unit/test_support.h"

namespace corvid {
namespace {

using testing::LauncherTest;

TEST(FormatMessageText, FillsOneStringAndCopiesEverythingElse) {
  const struct {
    const char* format;
    const char* argument;
    const char* expected;
  } rows[] = {
      {"Service installed: %s", "Svc", "Service installed: Svc"},
      {"no argument here", "x", "no argument here"},
      {"%s%s", "a", "a%s"},
      {"%n%n%s%s%d", "A", "%n%nA%s%d"},
      {"100%% sure: %s", "yes", "100% sure: yes"},
      {"%d and %x and %", "z", "%d and %x and %"},
      {"null %s argument", nullptr, "null  argument"},
      {"%s", "100% %s literal", "100% %s literal"},
      {"trailing %", nullptr, "trailing %"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatMessageText(row.format, row.argument), row.expected) << row.format;
  }
}

TEST(FormatMessageText, CutsAtTheBufferSize) {
  const std::string longArgument(20000, 'a');
  EXPECT_EQ(FormatMessageText("%s", longArgument.c_str()).size(), 8191u);
  EXPECT_EQ(FormatMessageText("%s", longArgument.c_str(), 4096).size(), 4095u);
}

TEST(FormatMessageText, CutsOnACharacterBoundary) {
  // Cut at the byte limit before, which left the first bytes of a character
  // at the end of the report.
  const struct {
    std::size_t pad;  // ASCII bytes before the characters
    const char* character;
    std::size_t maxBytes;
    std::size_t size;
  } rows[] = {
      {8190, "\xC3\xA9", 8192, 8190},          {8189, "\xC3\xA9", 8192, 8191},
      {8190, "\xE6\x97\xA5", 8192, 8190},      {8189, "\xE6\x97\xA5", 8192, 8189},
      {8188, "\xE6\x97\xA5", 8192, 8191},      {8190, "\xF0\x9F\x98\x80", 8192, 8190},
      {8188, "\xF0\x9F\x98\x80", 8192, 8188}, {8187, "\xF0\x9F\x98\x80", 8192, 8191},
      {4094, "\xC3\xA9", 4096, 4094},          {0, "\xF0\x9F\x98\x80", 3, 0},
  };
  for (const auto& row : rows) {
    std::string argument(row.pad, 'a');
    for (int i = 0; i < 4; ++i) argument += row.character;
    const std::string cut = FormatMessageText("%s", argument.c_str(), row.maxBytes);
    EXPECT_EQ(cut, argument.substr(0, row.size)) << row.pad << " " << row.character;
  }
  // Bytes that are not UTF-8 are cut where the limit is, not emptied.
  EXPECT_EQ(FormatMessageText("%s", std::string(9000, '\x80').c_str()).size(), 8191u);
}

class ReportTest : public LauncherTest {};

TEST_F(ReportTest, ConsoleRunWritesInformationToStdoutAndErrorsToStderr) {
  ReportInfo("Service installed: %s", "CorvidSvc");
  ReportError("An instance of this program is already running.");
  EXPECT_EQ(fake::Get().standardOutput, "Service installed: CorvidSvc\n");
  EXPECT_EQ(fake::Get().standardError, "An instance of this program is already running.\n");
  EXPECT_TRUE(fake::Get().events.empty());
}

TEST_F(ReportTest, DisabledReportingSilencesErrorsButNotInformation) {
  gReportingEnabled = false;
  fake::Get().lastError = 5;
  ReportError("error %s", "x");
  ReportInternalError("Internal error RC000006");
  ReportLastError();
  ReportInfo("info");
  ReportErrorDetails("details", "message");
  EXPECT_EQ(fake::Get().standardOutput, "info\n");
  EXPECT_EQ(fake::Get().standardError, "message\n\nDetails:\ndetails\n");
}

TEST_F(ReportTest, InternalErrorJoinsMessageAndReason) {
  fake::Get().lastError = 5;
  ReportInternalError(rc::kExtractedFileSize);
  EXPECT_EQ(fake::Get().standardError, "Internal error RC000006\n\nReason: Access is denied.\r\n\n");
}

TEST_F(ReportTest, TheReasonEndsWithTheSystemsLineBreak) {
  for (const char* lineBreak : {"\r\n", "\n"}) {
    fake::Get().standardError.clear();
    fake::Get().lineBreak = lineBreak;
    fake::Get().lastError = 5;
    ReportInternalError(rc::kExtractedFileSize);
    EXPECT_EQ(fake::Get().standardError,
              std::string("Internal error RC000006\n\nReason: Access is denied.") + lineBreak + "\n");
    fake::Get().standardError.clear();
    ReportLastError();
    EXPECT_EQ(fake::Get().standardError, std::string("Access is denied.") + lineBreak + "\n");
  }
}

TEST_F(ReportTest, InternalErrorReadsTheLastErrorBeforeFormatting) {
  fake::Get().lastError = 2;
  ReportInternalError("Error accessing file/directory: %s", "CURRENT_DIR");
  EXPECT_EQ(fake::Get().standardError,
            "Error accessing file/directory: CURRENT_DIR\n\nReason: The system cannot find the file "
            "specified.\r\n\n");
}

TEST_F(ReportTest, UnknownErrorCodeGivesAnEmptyReason) {
  fake::Get().lastError = 424242;
  ReportInternalError("Internal error RC000001");
  EXPECT_EQ(fake::Get().standardError, "Internal error RC000001\n\nReason: \n");
  fake::Get().standardError.clear();
  ReportLastError();
  EXPECT_EQ(fake::Get().standardError, "\n");
}

TEST_F(ReportTest, InternalErrorKeepsItsPartsWithinTheirBuffers) {
  fake::Get().lastError = 5;
  fake::Get().errorTexts[5] = std::string(9000, 'r');
  const std::string longPath(9000, 'p');
  ReportInternalError("Error accessing file/directory: %s", longPath.c_str());
  const std::string& err = fake::Get().standardError;
  // message cut to 4095 characters, reason to 3999, then the newline
  ASSERT_EQ(err.size(), 4095u + 10u + 3999u + 1u);
  EXPECT_EQ(err.substr(0, 4095), FormatMessageText("Error accessing file/directory: %s", longPath.c_str(), 4096));
  EXPECT_EQ(err.substr(4095, 10), "\n\nReason: ");
  EXPECT_EQ(err.substr(4105, 3999), std::string(3999, 'r'));
  EXPECT_EQ(err.back(), '\n');
}

TEST_F(ReportTest, InternalErrorCutsItsPartsOnCharacterBoundaries) {
  fake::Get().lastError = 5;
  fake::Get().errorTexts[5] = "\xC3\xA9" + std::string(9000, 'r');
  // "Error accessing file/directory: " is 32 bytes; the path's last
  // character straddles the message's limit of 4095.
  const std::string path = std::string(4062, 'p') + "\xE6\x97\xA5";
  ReportInternalError("Error accessing file/directory: %s", path.c_str());
  const std::string& err = fake::Get().standardError;
  ASSERT_EQ(err.substr(0, 4094 + 10), "Error accessing file/directory: " + std::string(4062, 'p') + "\n\nReason: ");
  EXPECT_EQ(err.substr(4104), "\xC3\xA9" + std::string(3997, 'r') + "\n");
}

TEST_F(ReportTest, LastErrorDeliversTheSystemTextAlone) {
  fake::Get().lastError = 1060;
  ReportLastError();
  EXPECT_EQ(fake::Get().standardError,
            "The specified service does not exist as an installed service.\r\n\n");
}

TEST_F(ReportTest, ServiceRunWritesOneEventPerReport) {
  gRunMode = RunMode::Service;
  os::EventSource source = reinterpret_cast<os::EventSource>(0x1234);
  gServiceEventSource = source;
  ReportInfo("The %s service has started.", "Svc");
  ReportError("Unable to load JVM: %s", "C:\\jre\\jvm.dll");
  ReportErrorDetails("line 1\nline 2", "Error invoking method: %s", "main(java/lang/String[])");
  ASSERT_EQ(fake::Get().events.size(), 3u);
  const auto& e = fake::Get().events;
  EXPECT_EQ(e[0].type, 4);
  EXPECT_EQ(e[0].id, 0x40000001u);
  EXPECT_EQ(e[0].text, "The Svc service has started.");
  EXPECT_EQ(e[0].source, source);
  EXPECT_EQ(e[1].type, 1);
  EXPECT_EQ(e[1].id, 0xC0000002u);
  EXPECT_EQ(e[1].text, "Unable to load JVM: C:\\jre\\jvm.dll");
  EXPECT_EQ(e[2].type, 1);
  EXPECT_EQ(e[2].id, 0xC0000002u);
  EXPECT_EQ(e[2].text, "Error invoking method: main(java/lang/String[])\n\nDetails:\nline 1\nline 2");
  EXPECT_EQ(fake::Get().standardOutput, "");
  EXPECT_EQ(fake::Get().standardError, "");
}

TEST_F(ReportTest, ServiceRunWithoutEventSourceLosesTheReport) {
  gRunMode = RunMode::Service;
  ReportInternalError(rc::kServiceDispatcher);
  EXPECT_TRUE(fake::Get().events.empty());
  EXPECT_EQ(fake::Get().standardError, "");
}

}  // namespace
}  // namespace corvid
