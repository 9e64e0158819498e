#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/catalogue.h"
#include "formats/slots.h"
#include "jvm/class_path.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

os::DirectoryEntry File(const std::string& name) { return os::DirectoryEntry{name, false}; }
os::DirectoryEntry Dir(const std::string& name) { return os::DirectoryEntry{name, true}; }

fake::DiskFolder& AddDirectory(const std::string& path, std::vector<os::DirectoryEntry> entries) {
  entries.insert(entries.begin(), {Dir("."), Dir("..")});
  return fake::ListFolder(path, entries);
}

// The lib folder of the examples: a.jar, B.ZIP, notes.txt and x with c.jar.
void AddLibFolder(const std::string& lib) {
  AddDirectory(lib, {File("a.jar"), Dir("x"), File("B.ZIP"), File("notes.txt"), File("jar"), File("zip")});
  AddDirectory(lib + "\\x", {File("c.jar")});
}

std::string Collect(const std::string& directory, bool expectOk = true) {
  TextBuffer buffer;
  std::set<os::FileIdentity> entered;
  EXPECT_EQ(CollectArchives(buffer, directory, entered), expectOk);
  return buffer.str();
}

class ClassPath : public JavaSideTest {};

TEST_F(ClassPath, CollectsArchivesInListingOrderRecursingWhereMet) {
  AddLibFolder("lib");
  EXPECT_EQ(Collect("lib"), "lib\\a.jar;lib\\x\\c.jar;lib\\B.ZIP;");
  EXPECT_EQ(Collect("lib\\"), "lib\\a.jar;lib\\x\\c.jar;lib\\B.ZIP;");

  AddDirectory(".", {File("app.jar"), File("readme")});
  EXPECT_EQ(Collect("."), ".\\app.jar;");
}

TEST_F(ClassPath, ListingFailuresAreReportedWithTheirCodes) {
  const struct {
    const char* name;
    os::ErrorCode openError;
    os::ErrorCode nextError;
    bool ok;
    const char* report;  // start of the error report
  } cases[] = {
      {"nothing to list", os::kErrorFileNotFound, 0, true, ""},
      {"no more files at once", os::kErrorNoMoreFiles, 0, true, ""},
      {"access denied at the start", os::kErrorAccessDenied, 0, false,
       "Internal error RC000001\n\nReason: Access is denied.\r\n\n"},
      {"failure while listing", 0, os::kErrorAccessDenied, false,
       "Internal error RC000002\n\nReason: Access is denied.\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    auto& dir = AddDirectory("lib", {File("a.jar")});
    dir.openError = c.openError;
    dir.nextError = c.nextError;
    Collect("lib", c.ok);
    EXPECT_EQ(Err(), c.report);
  }
}

TEST_F(ClassPath, ALinkBackUpIsEnteredOnce) {
  // lib\loop is a link to lib itself: the same identity.
  auto& lib = AddDirectory("lib", {File("a.jar"), Dir("loop"), Dir("x")});
  lib.identity = {7, 1};
  AddDirectory("lib\\loop", {File("a.jar"), Dir("loop"), Dir("x")}).identity = {7, 1};
  AddDirectory("lib\\x", {File("c.jar")}).identity = {7, 2};
  EXPECT_EQ(Collect("lib"), "lib\\a.jar;lib\\x\\c.jar;");
  EXPECT_EQ(Err(), "");
}

TEST_F(ClassPath, BuildsTheOptionFromEntriesAndTheirArchives) {
  AddLibFolder("lib");
  fake::PutFile("app.jar", "x");
  const struct {
    const char* name;
    const char* classPath;
    const char* jvmOptions;
    const char* expected;
  } cases[] = {
      {"default options and two files", "app.jar;other.jar", "-Xmx192m -Dsun.java2d.accthreshold=5000",
       "-Xmx192m -Dsun.java2d.accthreshold=5000 \"-Djava.class.path=app.jar;other.jar\""},
      {"directory entry with its archives", "lib;app.jar", "-Xmx1m",
       "-Xmx1m \"-Djava.class.path=lib;lib\\a.jar;lib\\x\\c.jar;lib\\B.ZIP;app.jar\""},
      {"trailing backslash kept on the entry", "lib\\", "",
       " \"-Djava.class.path=lib\\;lib\\a.jar;lib\\x\\c.jar;lib\\B.ZIP\""},
      {"empty entries skipped", ";;app.jar;;", "-X",
       "-X \"-Djava.class.path=app.jar\""},
      {"empty class path adds nothing", "", "-Xmx1m", "-Xmx1m"},
      {"only separators add nothing", ";;;", "-Xmx1m", "-Xmx1m"},
      {"nothing at all", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gConfig.ClassPath = c.classPath;
    gConfig.JvmOptions = c.jvmOptions;
    ASSERT_TRUE(BuildClassPathOption(false));
    EXPECT_EQ(gConfig.JvmOptions, c.expected);
  }
  gConfig.ClassPath = "app.jar;other.jar";
  gConfig.JvmOptions = "-Xmx192m -Dsun.java2d.accthreshold=5000";
  ASSERT_TRUE(BuildClassPathOption(false));
  const ArgList split = SplitArguments(gConfig.JvmOptions.c_str());
  EXPECT_EQ(split.args, (std::vector<std::string>{"-Xmx192m", "-Dsun.java2d.accthreshold=5000",
                                                   "-Djava.class.path=app.jar;other.jar"}));
}

TEST_F(ClassPath, AnEntryWithAPercentSignIsNeverScanned) {
  AddLibFolder("lib");
  fake::Get().environment["LIBDIR"] = "lib";
  gConfig.ClassPath = "%LIBDIR%";
  gConfig.JvmOptions = "";
  ASSERT_TRUE(BuildClassPathOption(false));
  EXPECT_EQ(gConfig.JvmOptions, " \"-Djava.class.path=lib\"");
  EXPECT_TRUE(fake::JavaOs().listedDirectories.empty());
}

TEST_F(ClassPath, AFailingScanLeavesTheOptionsUnchanged) {
  AddDirectory("lib", {}).openError = os::kErrorAccessDenied;
  gConfig.ClassPath = "app.jar;lib";
  gConfig.JvmOptions = "-Xmx1m";
  EXPECT_FALSE(BuildClassPathOption(false));
  EXPECT_EQ(gConfig.JvmOptions, "-Xmx1m");
  EXPECT_NE(Err().find(rc::kListDirectoryStart), std::string::npos);
}

TEST_F(ClassPath, PosixFormUsesColonsAndSlashes) {
  fake::Get().pathSeparator = '/';
  fake::JavaOs().classPathSeparator = ':';
  fake::ListFolder("lib/sub", {File("a.jar")});
  gConfig.ClassPath = "app.jar;lib\\sub\\";
  gConfig.JvmOptions = "";
  ASSERT_TRUE(BuildClassPathOption(false));
  EXPECT_EQ(gConfig.JvmOptions, " \"-Djava.class.path=app.jar:lib/sub/:lib/sub/a.jar\"");
}

TEST_F(ClassPath, AbsoluteEntriesResolveAgainstTheCurrentDirectory) {
  fake::Get().currentDirectory = "C:\\app";
  fake::Get().environment["HOME"] = "D:\\home";
  // Values that are relative or lists resolve like written entries, after
  // the expansion.
  fake::Get().environment["CPVAR"] = "classes";
  fake::Get().environment["CPLIST"] = "one.jar;D:\\two.jar";
  AddDirectory("C:\\app\\lib", {File("a.jar")});
  AddDirectory("C:\\app\\classes", {File("never-listed.jar")});
  gConfig.ClassPath = "app.jar;lib;D:\\x.jar;%HOME%\\y.jar;.;%CPVAR%;%CPLIST%";
  gConfig.JvmOptions = "";
  AddDirectory("C:\\app", {File("z.zip")});
  ASSERT_TRUE(BuildClassPathOption(true));
  EXPECT_EQ(gConfig.JvmOptions,
            " \"-Djava.class.path=C:\\app\\app.jar;C:\\app\\lib;C:\\app\\lib\\a.jar;D:\\x.jar;D:\\home\\y.jar;"
            "C:\\app;C:\\app\\z.zip;C:\\app\\classes;C:\\app\\one.jar;D:\\two.jar\"");
}

TEST_F(ClassPath, EntriesThatExpandToNothingAreDropped) {
  fake::Get().environment["EMPTY"] = "";
  fake::Get().environment["SEPARATORS"] = ";;";
  fake::Get().environment["TWO"] = "a.jar;;b.jar";
  const struct {
    const char* classPath;
    const char* expected;  // the options after the build
  } cases[] = {
      {"x.jar;%CLASSPATH%", "-X \"-Djava.class.path=x.jar\""},
      {"%CLASSPATH%;x.jar;%EMPTY%", "-X \"-Djava.class.path=x.jar\""},
      {"%CLASSPATH%", "-X"},
      {"%EMPTY%;%SEPARATORS%", "-X"},
      {"%TWO%;c.jar", "-X \"-Djava.class.path=a.jar;b.jar;c.jar\""},
      {"100%%.jar;50%.jar", "-X \"-Djava.class.path=100%.jar;50%.jar\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classPath);
    gConfig.ClassPath = c.classPath;
    gConfig.JvmOptions = "-X";
    ASSERT_TRUE(BuildClassPathOption(false));
    EXPECT_EQ(gConfig.JvmOptions, c.expected);
  }
}

TEST_F(ClassPath, PathsTheLauncherAddsAreNeverExpanded) {
  fake::Get().environment["HOME"] = "D:\\home";
  fake::Get().environment["P"] = "pp";
  // An install folder whose name holds "%" and even a reference: the entries
  // made absolute against it keep it, and its lib folder is still listed.
  fake::Get().currentDirectory = "C:\\100%HOME%\\app";
  AddDirectory("C:\\100%HOME%\\app\\lib", {File("a.jar")});
  gConfig.ClassPath = "lib;%HOME%\\h.jar;";
  // What the extraction added: a temporary folder with "%" in its name.
  const std::vector<std::string> extracted = {"C:\\t%P%mp\\x.jar", ".\\Main\\y%P%.jar"};
  gConfig.JvmOptions = "-Dp=%P%";
  ASSERT_TRUE(BuildClassPathOption(true, extracted));
  EXPECT_EQ(gConfig.JvmOptions,
            "-Dp=pp \"-Djava.class.path=C:\\100%HOME%\\app\\lib;C:\\100%HOME%\\app\\lib\\a.jar;D:\\home\\h.jar;"
            "C:\\t%P%mp\\x.jar;C:\\100%HOME%\\app\\.\\Main\\y%P%.jar\"");
  EXPECT_EQ(fake::JavaOs().listedDirectories, std::vector<std::string>{"C:\\100%HOME%\\app\\lib"});
}

TEST_F(ClassPath, CreationPathsResolveAgainstTheCurrentDirectory) {
  fake::Get().currentDirectory = "C:\\app";
  const struct {
    const char* option;
    const char* expected;
  } cases[] = {
      {"-javaagent:agent.jar", "-javaagent:C:\\app\\agent.jar"},
      {"-javaagent:lib\\agent.jar=mode=fast,out=x.log", "-javaagent:C:\\app\\lib\\agent.jar=mode=fast,out=x.log"},
      {"-javaagent:D:\\tools\\agent.jar=x", "-javaagent:D:\\tools\\agent.jar=x"},
      {"-javaagent:\\\\server\\share\\agent.jar", "-javaagent:\\\\server\\share\\agent.jar"},
      {"-agentpath:native\\probe.dll=verbose", "-agentpath:C:\\app\\native\\probe.dll=verbose"},
      {"-Xbootclasspath/a:boot.jar;D:\\b.jar;more\\c.jar",
       "-Xbootclasspath/a:C:\\app\\boot.jar;D:\\b.jar;C:\\app\\more\\c.jar"},
      {"-splash:images\\splash.png", "-splash:C:\\app\\images\\splash.png"},
      {"-XX:SharedArchiveFile=base.jsa;top.jsa", "-XX:SharedArchiveFile=C:\\app\\base.jsa;C:\\app\\top.jsa"},
      {"-XX:ArchiveClassesAtExit=dynamic.jsa", "-XX:ArchiveClassesAtExit=C:\\app\\dynamic.jsa"},
      {"-XX:SharedClassListFile=classes.lst", "-XX:SharedClassListFile=C:\\app\\classes.lst"},
      {"-XX:AOTCache=app.aot", "-XX:AOTCache=C:\\app\\app.aot"},
      {"-XX:AOTCacheOutput=app.aot", "-XX:AOTCacheOutput=C:\\app\\app.aot"},
      {"-XX:AOTConfiguration=app.aotconf", "-XX:AOTConfiguration=C:\\app\\app.aotconf"},
      // Nothing to resolve, or resolved later against the working directory
      // the application runs in, as with java.
      {"-javaagent:", "-javaagent:"},
      {"-agentlib:jdwp=transport=dt_socket", "-agentlib:jdwp=transport=dt_socket"},
      {"-XX:HeapDumpPath=dump-%p.hprof", "-XX:HeapDumpPath=dump-%p.hprof"},
      {"-Dagent=agent.jar", "-Dagent=agent.jar"},
      {"-Xmx64m", "-Xmx64m"},
      {"-JavaAgent:agent.jar", "-JavaAgent:agent.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(WithAbsoluteCreationPath(c.option), c.expected);
  }

  fake::Get().pathSeparator = '/';
  fake::JavaOs().classPathSeparator = ':';
  fake::Get().currentDirectory = "/opt/app";
  EXPECT_EQ(WithAbsoluteCreationPath("-Xbootclasspath/a:boot.jar:/usr/share/b.jar"),
            "-Xbootclasspath/a:/opt/app/boot.jar:/usr/share/b.jar");
  EXPECT_EQ(WithAbsoluteCreationPath("-javaagent:/opt/agent.jar"), "-javaagent:/opt/agent.jar");
  EXPECT_EQ(WithAbsoluteCreationPath("-javaagent:agent.jar=a"), "-javaagent:/opt/app/agent.jar=a");
}

TEST_F(ClassPath, ExpandVariables) {
  fake::Get().environment["HOME"] = "C:\\Users\\me";
  fake::Get().environment["QUOTED"] = "\"C:\\Program Files\\x\"";
  fake::Get().environment["HALF"] = "\"C:\\half";
  fake::Get().environment["JAVA_HOME"] = "C:\\env-jdk";
  fake::Get().environment["EMPTY"] = "";
  fake::Get().environment["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
  fake::Get().environment["_1"] = "one";
  gRegistryJavaHome = "C:\\reg-jdk";
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text", "plain text"},
      {"%HOME%\\a.jar", "C:\\Users\\me\\a.jar"},
      {"a %QUOTED% b", "a C:\\Program Files\\x b"},
      {"%HALF%", "C:\\half"},
      {"%JAVA_HOME%\\lib", "C:\\reg-jdk\\lib"},
      {"%java_home%\\lib", "\\lib"},
      {"%UNSET%x", "x"},
      {"%EMPTY%x", "x"},
      {"%HOME%%HOME%", "C:\\Users\\meC:\\Users\\me"},
      {"%ProgramFiles(x86)%\\App", "C:\\Program Files (x86)\\App"},
      {"%_1%", "one"},
      // A "%" that opens no reference stays, an unclosed reference keeps its
      // "%", and "%%" is one "%".
      {"50%", "50%"},
      {"a%HOME", "a%HOME"},
      {"%%", "%"},
      {"100%% sure", "100% sure"},
      {"%%HOME%%", "%HOME%"},
      {"%HOME%%", "C:\\Users\\me%"},
      {"%%%", "%%"},
      {"%HOME X%", "%HOME X%"},
      {"%HO-ME%", "%HO-ME%"},
      {"%\xC3\xA9%", "%\xC3\xA9%"},
      {"-XX:HeapDumpPath=/tmp/dump-%p.hprof", "-XX:HeapDumpPath=/tmp/dump-%p.hprof"},
      {"-Xlog:gc:file=gc-%p-%t.log", "-Xlog:gc:file=gc-%p-%t.log"},
      {"-Dpattern=%d{HH:mm}-%%m%%n", "-Dpattern=%d{HH:mm}-%m%n"},
      // %m% has the shape of a reference: unset, it gives nothing.
      {"-Dpattern=%d{HH:mm}-%m%n", "-Dpattern=%d{HH:mm}-n"},
      {"%-5level %logger{36}", "%-5level %logger{36}"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandVariables(c.text), c.expected);
  }
  EXPECT_EQ(ExpandVariables(nullptr), "");
  gRegistryJavaHome.clear();
  EXPECT_EQ(ExpandVariables("%JAVA_HOME%\\lib"), "\\lib");
}

TEST_F(ClassPath, AppendUnquotedDropsOneQuoteAtEachEnd) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\"a b\"", "a b"}, {"\"a", "a"}, {"a\"", "a"}, {"\"\"x\"\"", "\"x\""}, {"\"", ""}, {"\"\"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextBuffer buffer;
    AppendUnquoted(buffer, c.text);
    EXPECT_EQ(buffer.str(), c.expected);
  }
  TextBuffer buffer;
  AppendUnquoted(buffer, nullptr);
  AppendUnquoted(buffer, "\"\"");
  EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(ClassPath, PathKinds) {
  AddDirectory("lib", {});
  fake::PutFile("a.jar", "x");
  EXPECT_EQ(GetPathKind("lib"), 1);
  EXPECT_EQ(GetPathKind("a.jar"), 0);
  EXPECT_EQ(GetPathKind("missing"), -1);
  EXPECT_EQ(GetPathKind("%lib%"), 0);
  // A "%" that opens no reference is part of the name.
  AddDirectory("100%", {});
  EXPECT_EQ(GetPathKind("100%"), 1);

  EXPECT_TRUE(HoldsVariableReference("a;%X%;b"));
  EXPECT_TRUE(HoldsVariableReference("%%%X%"));
  EXPECT_FALSE(HoldsVariableReference("%%X%%"));
  EXPECT_FALSE(HoldsVariableReference("dump-%p.hprof"));
  EXPECT_FALSE(HoldsVariableReference(nullptr));
}

}  // namespace
}  // namespace corvid
