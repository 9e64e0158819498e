#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_class.h"
#include "formats/slots.h"
#include "jvm/java_options.h"
#include "jvm/jvm_creation.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;
using Words = std::vector<std::string>;

// CreateJavaVm has to succeed with this library installed; no test in this file sets a VM path or
// a search order of its own.
constexpr const char* kRuntime = "JRE\\bin\\client\\jvm.dll";

// Each text is parsed on its own and the whole word list compared, so a lost or extra empty word
// fails too. In the continuation case a backslash before a line break removes the break and the
// white space after it, which turns three lines into -Dlist=a,b,c. An empty quoted word counts
// when something follows it, so "" x gives two words while x "" gives one.
TEST(ArgumentFile, EverySyntaxRuleOfTheJavaCommand) {
  const struct {
    const char* name;
    const char* content;
    Words expected;
  } cases[] = {
      {"empty", "", {}},
      {"white space of every kind separates", "a b\tc\nd\r\ne\ff  \n\n g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"last word without a line break", "-Xmx1m", {"-Xmx1m"}},
      {"comment lines and trailing comments", "# heap\n-Xmx1m # more\n  #x y\n-Da=1", {"-Xmx1m", "-Da=1"}},
      {"comment ends at a carriage return", "#c\r-Da=1", {"-Da=1"}},
      {"hash inside quotes is text", "\"-Dx=a#b\" '#c'", {"-Dx=a#b", "#c"}},
      // As the java command does: the unquoted run before a "#" is dropped.
      {"hash inside an unquoted word", "-Dx=a#b\n-Dy", {"-Dy"}},
      {"double and single quotes keep spaces", "\"a b\" 'c d' x\"y z\"w", {"a b", "c d", "xy zw"}},
      {"the other quote inside quotes is text", "\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"escapes inside quotes", "\"a\\tb\\\\c\\\"d\\q\\n\"", {"a\tb\\c\"dq\n"}},
      {"backslash outside quotes is text", "C:\\dir\\x.jar", {"C:\\dir\\x.jar"}},
      {"continuation joins the next line without its indent", "\"-Dlist=a,\\\n     b,\\\r\n\tc\"", {"-Dlist=a,b,c"}},
      {"a line break ends an unclosed quote", "\"abc\ndef", {"abc", "def"}},
      {"an empty quoted word", "\"\" x", {"", "x"}},
      {"an empty quoted word at the very end is no word", "x \"\"", {"x"}},
      {"quotes around a part", "--add-opens=\"java.base/java.lang=ALL-UNNAMED\"",
       {"--add-opens=java.base/java.lang=ALL-UNNAMED"}},
      {"an at sign is text inside a file", "@other.txt", {"@other.txt"}},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rules run after one has failed.
    EXPECT_EQ(ParseArgumentFile(c.content), c.expected) << c.name;
  }
}

TEST(JdkJavaOptions, WordsAndRefusalsAsJavaReadsTheVariable) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    Words words;
    std::string error;  // after the NOTE line; "" when accepted, the option alone when refused
  } cases[] = {
      {"unset", std::nullopt, {}, ""},
      {"empty", std::string(""), {}, ""},
      {"white space of every kind", std::string(" -Da=1\t-Db=2\n-Dc=3\v\f-Dd=4\r "),
       {"-Da=1", "-Db=2", "-Dc=3", "-Dd=4"}, ""},
      {"quotes of both kinds, no escapes", std::string("\"-Dx=a b\" -Dy='c \"d\"' -Dz=\\e"),
       {"-Dx=a b", "-Dy=c \"d\"", "-Dz=\\e"}, ""},
      {"a backslash escapes no quote", std::string("-Dz=\\\"e"), {},
       "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS\n"},
      {"values of white-space options", std::string("-cp a.jar --add-modules java.sql -p mods"),
       {"-cp", "a.jar", "--add-modules", "java.sql", "-p", "mods"}, ""},
      {"an argument file is kept for the expansion", std::string("-cp @@escaped @opts.txt"),
       {"-cp", "@@escaped", "@opts.txt"}, ""},
      {"an escaped at sign is a main class", std::string("@@escaped"), {},
       "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n"},
      {"unmatched quote", std::string("-Da=1 \"-Db=2"), {},
       "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS\n"},
      {"a main class", std::string("-Xmx1m app.Main"), {},
       "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n"},
      {"the value of a white-space option is no main class", std::string("-cp x"), {"-cp", "x"}, ""},
      {"-jar", std::string("-jar app.jar"), {}, "-jar"},
      {"--module=", std::string("--module=m/c"), {}, "--module=m/c"},
      {"-version", std::string("-Da=1 -version"), {}, "-version"},
      {"the first fault is named", std::string("-version '-Da=1"), {}, "-version"},
      {"--help-extra", std::string("--help-extra"), {}, "--help-extra"},
      {"in an argument file", std::string("@bad.txt"), {},
       "Error: Option --dry-run in @bad.txt is not allowed in environment variable JDK_JAVA_OPTIONS\n"},
      {"a main class in an argument file", std::string("@main.txt"), {},
       "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n"},
      {"no expansion after --disable-@files", std::string("--disable-@files -cp @bad.txt"),
       {"--disable-@files", "-cp", "@bad.txt"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fake::PutFile("bad.txt", "-Da=1\n--dry-run\n");
    fake::PutFile("main.txt", "-Da=1 app.Main\n");
    if (c.value) fake::Get().environment["JDK_JAVA_OPTIONS"] = *c.value;
    Words words;
    const bool accepted = ReadJdkJavaOptions(words);
    EXPECT_EQ(accepted, c.error.empty());
    if (accepted) {
      EXPECT_EQ(words, c.words);
    }
    // A refused option is named alone in the table.
    const std::string error = c.error.empty() || c.error[0] != '-'
                                  ? c.error
                                  : "Error: Option " + c.error + " is not allowed in environment variable "
                                    "JDK_JAVA_OPTIONS\n";
    const std::string note = c.value ? "NOTE: Picked up JDK_JAVA_OPTIONS: " + *c.value + "\n" : std::string();
    EXPECT_EQ(fake::Get().standardError, note + error);
  }
}

// Lets one string comparison cover both outcomes of a translation: empty text stands for
// acceptance, and a refusal yields the report that Err() captured.
class JavaOptionsTest : public JavaSideTest {
 protected:
  // The translation, or the report when it refuses.
  static std::string Translate(const Words& options, JavaOptions& result) {
    // Tests pass the same result object to several calls, so it is cleared first; otherwise
    // options from the call before could be counted with the new ones.
    result = JavaOptions();
    return TranslateJavaOptions(options, result) ? "" : Err();
  }
};

// JNI hands the VM each option as a single string, so a pair such as -p and mods;lib has to leave
// as --module-path=mods;lib. The text after the pair's first word is copied unchanged, which is
// why --add-reads app=java.sql ends up with two equals signs. In the last case -server and -client
// vanish while -Xss2m between them stays.
TEST_F(JavaOptionsTest, TwoTokenFormsBecomeTheirEqualsForms) {
  const struct {
    Words options;
    Words expected;
  } cases[] = {
      {{"--module-path", "mods"}, {"--module-path=mods"}},
      {{"-p", "mods;lib"}, {"--module-path=mods;lib"}},
      {{"--upgrade-module-path", "up"}, {"--upgrade-module-path=up"}},
      {{"--add-modules", "java.sql,app"}, {"--add-modules=java.sql,app"}},
      {{"--limit-modules", "java.base"}, {"--limit-modules=java.base"}},
      {{"--add-opens", "java.base/java.lang=ALL-UNNAMED"}, {"--add-opens=java.base/java.lang=ALL-UNNAMED"}},
      {{"--add-exports", "java.base/sun.nio.ch=app"}, {"--add-exports=java.base/sun.nio.ch=app"}},
      {{"--add-reads", "app=java.sql"}, {"--add-reads=app=java.sql"}},
      {{"--patch-module", "app=patch"}, {"--patch-module=app=patch"}},
      {{"--enable-native-access", "ALL-UNNAMED"}, {"--enable-native-access=ALL-UNNAMED"}},
      // The "=" forms and the VM's own options go as they are.
      {{"--add-opens=a/b=c", "-Xmx1m", "-Dx=--add-modules"}, {"--add-opens=a/b=c", "-Xmx1m", "-Dx=--add-modules"}},
      // Old spellings, as the java command turns them.
      {{"-verbosegc", "-noverify", "-verify", "-debug", "-ms64m", "-mx128m", "-ss1m", "-Xdiag"},
       {"-verbose:gc", "-Xverify:none", "-Xverify:all", "-Xdebug", "-Xms64m", "-Xmx128m", "-Xss1m",
        "-Dsun.java.launcher.diag=true"}},
      {{"--show-module-resolution"}, {"-Djdk.module.showModuleResolution=true"}},
      // JvmPath picks the VM; the VM itself refuses these two.
      {{"-server", "-Xss2m", "-client"}, {"-Xss2m"}},
  };
  for (const auto& c : cases) {
    JavaOptions result;
    EXPECT_EQ(Translate(c.options, result), "") << c.options[0];
    EXPECT_EQ(result.vmOptions, c.expected) << c.options[0];
    // None of these options may be mistaken for a class path; those are returned in a separate
    // list.
    EXPECT_TRUE(result.classPath.empty());
  }
}

TEST_F(JavaOptionsTest, SplashIsTheLaunchersOwnAndTheLastOneCounts) {
  const struct {
    Words options;
    // An optional keeps "no splash option" (nullopt) apart from "-splash:" with nothing after the
    // colon, which is present but empty.
    std::optional<std::string> splash;
    Words vmOptions;
  } cases[] = {
      {{"-Xmx1m"}, std::nullopt, {"-Xmx1m"}},
      {{"-splash:a.png", "-Xmx1m"}, std::string("a.png"), {"-Xmx1m"}},
      {{"-splash:a.png", "-splash:dir\\b.gif"}, std::string("dir\\b.gif"), {}},
      {{"-splash:"}, std::string(""), {}},
      // Only the option itself: a property that mentions it is the VM's.
      {{"-Dx=-splash:a.png", "-splashy"}, std::nullopt, {"-Dx=-splash:a.png", "-splashy"}},
  };
  for (const auto& c : cases) {
    JavaOptions result;
    EXPECT_EQ(Translate(c.options, result), "") << c.options[0];
    EXPECT_EQ(result.splashImage, c.splash) << c.options[0];
    EXPECT_EQ(result.vmOptions, c.vmOptions) << c.options[0];
  }
}

// The three spellings and the equals form feed one list in the order given, while -Xmx1m among
// them goes to the VM options. A value is stored as written: b;c stays one element here and is not
// split at the semicolon.
TEST_F(JavaOptionsTest, ClassPathOptionsAreCollectedInOrder) {
  JavaOptions result;
  EXPECT_EQ(Translate({"-cp", "a.jar", "-Xmx1m", "-classpath", "b;c", "--class-path", "d", "--class-path=e", "-cp", ""},
                      result),
            "");
  EXPECT_EQ(result.classPath, (Words{"a.jar", "b;c", "d", "e", ""}));
  EXPECT_EQ(result.vmOptions, Words{"-Xmx1m"});
}

// An option that needs a value refuses a next word that itself looks like an option. With -p -cp x
// the report therefore names -p, instead of taking -cp as the module path and leaving x over. The
// options that print something and end are refused by name, with the reason in brackets.
TEST_F(JavaOptionsTest, RefusedAndIncompleteOptionsAreNamed) {
  const struct {
    Words options;
    const char* report;
  } cases[] = {
      {{"-jar", "app.jar"}, "-jar (name the jar in MainJar instead)"},
      {{"-m", "app/app.Main"}, "-m (name module/class in MainClass instead)"},
      {{"--module=app"}, "--module=app (name module/class in MainClass instead)"},
      {{"-version"}, "-version (it prints the version and ends; the application would not run)"},
      {{"--version"}, "--version (it prints the version and ends; the application would not run)"},
      {{"-showversion"}, "-showversion (the java command prints the version before the application; Corvid does not)"},
      {{"--help"}, "--help (it prints help and ends; the application would not run)"},
      {{"-X"}, "-X (it prints help and ends; the application would not run)"},
      {{"--dry-run"}, "--dry-run (it creates the VM and ends without running the application)"},
      {{"--list-modules"}, "--list-modules (it prints the modules and ends; the application would not run)"},
      {{"-d", "java.base"}, "-d (it prints a module and ends; the application would not run)"},
      {{"--validate-modules"}, "--validate-modules (it checks the modules and ends; the application would not run)"},
      {{"-XshowSettings:vm"}, "-XshowSettings:vm (it is the java command's report of its settings)"},
      {{"--source", "17"}, "--source (Corvid starts compiled classes, not source files)"},
      {{"--add-modules"}, "--add-modules (it needs a value as its next word)"},
      {{"--add-opens", "-Xmx1m"}, "--add-opens (it needs a value as its next word)"},
      {{"-p", "-cp", "x"}, "-p (it needs a value as its next word)"},
      {{"-cp"}, "-cp (it needs a value as its next word)"},
      {{"--class-path", "--add-modules=x"}, "--class-path (it needs a value as its next word)"},
  };
  for (const auto& c : cases) {
    // The report is compared in full, prefix and line break included, so each case starts from
    // reset state.
    testing::ResetLauncherState();
    JavaOptions result;
    EXPECT_EQ(Translate(c.options, result), std::string("Error in JvmOptions: ") + c.report + "\n") << c.options[0];
  }
}

// Files are expanded before options are paired with values: --add-modules and java.sql stand on
// different lines of opts.txt, and --limit-modules gets its value out of mods.txt. Words that came
// from a file are not expanded again, so @inner.txt stays text. On the line itself @@literal loses
// one at sign and a lone @ is kept.
TEST_F(JavaOptionsTest, ArgumentFilesExpandOnceRelativeToTheCurrentFolder) {
  fake::PutFile("opts.txt", "# options\n--add-modules\njava.sql \"-Dname=two words\" @inner.txt\n-cp lib.jar\n");
  fake::PutFile("mods.txt", "java.logging");
  fake::PutFile("off.txt", "--disable-@files");
  JavaOptions result;
  EXPECT_EQ(Translate({"-Xmx1m", "@opts.txt", "@@literal", "@", "--limit-modules", "@mods.txt"}, result), "");
  EXPECT_EQ(result.vmOptions, (Words{"-Xmx1m", "--add-modules=java.sql", "-Dname=two words", "@inner.txt", "@literal",
                                     "@", "--limit-modules=java.logging"}));
  EXPECT_EQ(result.classPath, Words{"lib.jar"});

  // --disable-@files, on the line or in a file, ends expansion.
  EXPECT_EQ(Translate({"--disable-@files", "@opts.txt"}, result), "");
  // opts.txt still exists at this point, so its word staying unexpanded is the work of the switch.
  // The switch itself is not handed to the VM.
  EXPECT_EQ(result.vmOptions, Words{"@opts.txt"});
  // off.txt holds nothing but the switch, so it adds no word and still stops the expansion of the
  // word after it.
  EXPECT_EQ(Translate({"@off.txt", "@opts.txt"}, result), "");
  EXPECT_EQ(result.vmOptions, Words{"@opts.txt"});

  // A file that isn't there is named, with the system's reason.
  EXPECT_EQ(Translate({"@missing.txt"}, result),
            "Error accessing file/directory: missing.txt\n\nReason: The system cannot find the file specified.\r\n\n");
}

// The file is one byte over the bound and consists of blanks, which would parse to no words; its
// size is thus the one thing that can bring about the report.
TEST_F(JavaOptionsTest, AnArgumentFileAboveTheBoundIsRefused) {
  fake::PutFile("big.txt", std::string(kMaxArgumentFileBytes + 1, ' '));
  JavaOptions result;
  EXPECT_EQ(Translate({"@big.txt"}, result), "Error in JvmOptions: @big.txt (the argument file is larger than " +
                                                 std::to_string(kMaxArgumentFileBytes) + " bytes)\n");
}

// Runs whole VM creations, so that the order of the final option list can be checked along with
// its contents. SetUp lets the base class prepare its state before installing the library.
class JavaOptionsVm : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    fakevm::InstallLibrary(kRuntime);
    // With no recorded arguments the sun.java.command text ends in the application options, which
    // is where -debug in the expected lists comes from. Arguments recorded by an earlier test
    // would take its place.
    RecordCommandArguments(0, nullptr);
  }
  // Copies the option texts in the order in which the fake VM holds them, for comparison with a
  // plain word list.
  static Words OptionTexts() {
    Words texts;
    for (const auto& option : fakevm::Get().options) texts.push_back(option.text);
    return texts;
  }
};

TEST_F(JavaOptionsVm, ClassPathOptionsJoinAfterTheConfiguredEntries) {
  const struct {
    const char* name;
    const char* jvmOptions;
    const char* classPath;
    Words expected;
  } cases[] = {
      {"after the entries, in order", "-cp c.jar;d.jar -Xmx1m --class-path e", "a.jar;b.jar",
       {"-Xmx1m", "-Djava.class.path=a.jar;b.jar;c.jar;d.jar;e", "-Dsun.java.command=app.Main -debug"}},
      {"no configured entries", "-classpath c.jar", "", {"-Djava.class.path=c.jar", "-Dsun.java.command=app.Main -debug"}},
      // As in java's class path options: "*" is the folder's .jar and .JAR files.
      {"a wildcard", "-cp lib\\*", "a.jar",
       {"-Djava.class.path=a.jar;lib\\x.jar;lib\\y.JAR", "-Dsun.java.command=app.Main -debug"}},
      {"the options name the command", "-Dsun.java.command=custom", "a.jar",
       {"-Dsun.java.command=custom", "-Djava.class.path=a.jar"}},
      // A class path written as a property counts where nothing configured
      // replaces it: the last one, as written (an empty entry is the current
      // folder to the VM).
      {"a written class path alone", "-Djava.class.path=w.jar -Xmx1m -Djava.class.path=v.jar;;u.jar", "",
       {"-Xmx1m", "-Djava.class.path=v.jar;;u.jar", "-Dsun.java.command=app.Main -debug"}},
      {"a written class path and the options'", "-Djava.class.path=v.jar -cp c.jar", "",
       {"-Djava.class.path=v.jar;c.jar", "-Dsun.java.command=app.Main -debug"}},
      {"an empty written class path", "-Djava.class.path=", "", {"-Djava.class.path=", "-Dsun.java.command=app.Main -debug"}},
      {"configured entries replace a written class path", "-Djava.class.path=v.jar -Xmx1m", "a.jar",
       {"-Xmx1m", "-Djava.class.path=a.jar", "-Dsun.java.command=app.Main -debug"}},
      // Names are never split again: quotes and blanks stay in the entry.
      {"quotes and blanks in names", "\"-cp\" \"x \"y.jar\"", "R \"c lib\\a.jar",
       {"-Djava.class.path=R \"c lib\\a.jar;x \"y.jar", "-Dsun.java.command=app.Main -debug"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kRuntime);
    fake::ListFolder("lib", {{".", true}, {"..", true}, {"x.jar", false}, {"notes.txt", false},
                             {"y.JAR", false}, {"z.Jar", false}, {"d.jar", true}});
    gConfig.JvmOptions = c.jvmOptions;
    gConfig.ClassPath = c.classPath;
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << Err();
    EXPECT_EQ(OptionTexts(), c.expected);
  }
}

// The start folder differs from the folder that relative paths belong to, so they must be made
// absolute before the VM sees them. In app=patch;more the module name before the equals sign is
// left alone and each piece after it gets the prefix, giving app=C:\app\patch;C:\app\more. The
// value of --add-modules is a module name and stays as it is.
TEST_F(JavaOptionsVm, ALateChangeResolvesTheAddedPathsInTheExecutablesFolder) {
  fake::Get().currentDirectory = "C:\\app";
  gConfig.StartDirectory = "C:\\start";
  gConfig.JvmOptions = "-cp c.jar -p mods --patch-module app=patch;more --add-modules app";
  gConfig.ClassPath = "a.jar";
  gConfig.MainJar = "main.jar";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << Err();
  EXPECT_EQ(OptionTexts(), (Words{"--module-path=C:\\app\\mods", "--patch-module=app=C:\\app\\patch;C:\\app\\more",
                                  "--add-modules=app", "-Djava.class.path=C:\\app\\main.jar;C:\\app\\a.jar;C:\\app\\c.jar",
                                  "-Duser.dir=C:\\start", "-Dsun.java.command=C:\\app\\main.jar -debug"}));
}

// The command is the target, the leading options, and then either the recorded arguments or, with
// a count of 0, the application options. A main jar wins over the class: it names the command and
// stands first on the class path. Arguments are joined by blanks without quotes, so "two words"
// can't be told from two arguments in this text.
TEST_F(JavaOptionsVm, TheCommandNamesTheMainTargetAndTheArgumentsMainReceives) {
  const char* arguments[] = {"one", "two words"};
  const struct {
    const char* name;
    const char* mainClass;  // dotted, as packed
    const char* mainJar;
    int count;
    Words expected;
  } cases[] = {
      {"a class and the command line", "com.example.Main", "", 2,
       {"-Djava.class.path=a.jar", "-Dsun.java.command=com.example.Main lead one two words"}},
      {"a class and AppOptions", "com.example.Main", "", 0,
       {"-Djava.class.path=a.jar", "-Dsun.java.command=com.example.Main lead -debug"}},
      {"a jar first on the class path", "com.example.Main", "dist\\app.jar", 0,
       {"-Djava.class.path=dist\\app.jar;a.jar", "-Dsun.java.command=dist\\app.jar lead -debug"}},
      {"a class in a module", "com.app/com.app.Main", "", 1,
       {"-Djava.class.path=a.jar", "-Djdk.module.main=com.app", "-Dsun.java.command=com.app/com.app.Main lead one"}},
      {"a module's own main class", "com.app/", "", 1,
       {"-Djava.class.path=a.jar", "-Djdk.module.main=com.app", "-Dsun.java.command=com.app lead one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kRuntime);
    // The MainClass slot is filled with text in the form ScrambleText gives, so the plain name
    // goes through it before it is stored.
    StoreSlotText(gConfig, *FindSlotByField("MainClass"), ScrambleText(c.mainClass));
    gConfig.MainJar = c.mainJar;
    gConfig.JvmOptions = "";
    gConfig.ClassPath = "a.jar";
    gConfig.LeadingAppOptions = "lead";
    // The count selects how much of the array is recorded: 1 takes "one" and leaves "two words"
    // out.
    RecordCommandArguments(c.count, arguments);
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << Err();
    EXPECT_EQ(OptionTexts(), c.expected);
  }
}

// Starts from a VM that is already created. Calls looks for an exact entry in the fake's call
// record, so an expected text must match in class, method and signature.
class HelperLoadedMain : public testing::CreatedVmTest {
 protected:
  static bool Calls(const std::string& call) {
    const auto& calls = fakevm::Get().calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

// A recorded helper call lists the arguments in the order of the signature: the boolean, the int
// and the name. The int is 2 for the jar and 3 for the module, which is the one difference between
// the two launches besides the name.
TEST_F(HelperLoadedMain, AJarOrAModuleIsLoadedAsJavaLoadsItAndOnlyOnce) {
  const struct {
    MainKind kind;
    const char* what;
    const char* call;
  } cases[] = {
      {MainKind::Jar, "dist\\app.jar", "1 2 dist\\app.jar"},
      {MainKind::Module, "app/app.Main", "1 3 app/app.Main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ResetLauncherState();
    // The reset comes after the fixture's own SetUp has run, so SetUp is called once more to give
    // RunMainClass a created VM.
    SetUp();
    gJava.Target = MainTarget{c.kind, c.what, ""};
    // The name of the class the fake helper hands back. It differs from app/Main, so the lookups
    // below show which of the two classes main was taken from.
    fakevm::Get().helperLoads = "app/Loaded";
    ASSERT_TRUE(RunMainClass(0, nullptr, false)) << Err();
    EXPECT_EQ(fakevm::Get().helperCalls, std::vector<std::string>{c.call});
    EXPECT_TRUE(Calls("GetStaticMethodID sun/launcher/LauncherHelper.checkAndLoadMain "
                      "(ZILjava/lang/String;)Ljava/lang/Class;"));
    EXPECT_TRUE(Calls("GetStaticMethodID app/Loaded.main ([Ljava/lang/String;)V"));
    EXPECT_FALSE(Calls("FindClass app/Main"));
    EXPECT_EQ(fakevm::Get().mainCalls, 1);
    // A stop call runs main of the class already loaded: the jar's agent and
    // its exports are not applied twice.
    ASSERT_TRUE(RunMainClass(0, nullptr, true)) << Err();
    // The helper count stays at one while main has run twice, and a single global reference serves
    // both runs.
    EXPECT_EQ(fakevm::Get().helperCalls.size(), 1u);
    EXPECT_EQ(fakevm::Get().mainCalls, 2);
    EXPECT_EQ(fakevm::Get().globalRefs, 1);
  }
}

// The target is left as SetUp made it, so the class is found by its own name and the helper class
// is not even looked up.
TEST_F(HelperLoadedMain, APlainClassKeepsItsOwnLookUp) {
  ASSERT_TRUE(RunMainClass(0, nullptr, false)) << Err();
  EXPECT_TRUE(Calls("FindClass app/Main"));
  EXPECT_TRUE(fakevm::Get().helperCalls.empty());
  EXPECT_FALSE(Calls("FindClass sun/launcher/LauncherHelper"));
}

// The cases break the launch at three successive points: finding the helper class, finding its
// method, and getting a class back from it. The first two reports name the helper, the last one
// names the target, app.jar. In none of them may main run.
TEST_F(HelperLoadedMain, FailuresNameWhatWasMissing) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* report;
  } cases[] = {
      {"no helper class", [] { fakevm::Get().classes.erase("sun/launcher/LauncherHelper"); },
       "Error locating class: sun/launcher/LauncherHelper\n"},
      {"no helper method", [] { fakevm::Get().missingMethods.insert("sun/launcher/LauncherHelper.checkAndLoadMain"); },
       "Error locating method: sun/launcher/LauncherHelper.checkAndLoadMain\n"},
      {"the helper refuses", [] { fakevm::Get().helperLoads.clear(); }, "Error locating class: app.jar\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetLauncherState();
    SetUp();
    gJava.Target = MainTarget{MainKind::Jar, "app.jar", ""};
    // Has to follow the reset and SetUp, which could otherwise put back what the case takes away.
    c.arrange();
    EXPECT_FALSE(RunMainClass(0, nullptr, false));
    EXPECT_EQ(Err(), c.report);
    EXPECT_EQ(fakevm::Get().mainCalls, 0);
  }
}

TEST(MainTarget, OnlyModuleSlashDottedClassNamesAModule) {
  const struct {
    const char* mainClass;
    MainKind kind;
    const char* what;
    const char* module;
  } cases[] = {
      {"com.example.Main", MainKind::Class, "com.example.Main", ""},
      {"Main", MainKind::Class, "Main", ""},
      {"app/app.Main", MainKind::Module, "app/app.Main", "app"},
      {"app/", MainKind::Module, "app", "app"},
      // A class in a named module is in a package, so these are classes
      // written with slashes.
      {"app/Main", MainKind::Class, "app.Main", ""},
      {"com/example/Main", MainKind::Class, "com.example.Main", ""},
      {"/x.Main", MainKind::Class, ".x.Main", ""},
  };
  for (const auto& c : cases) {
    testing::ResetLauncherState();
    StoreSlotText(gConfig, *FindSlotByField("MainClass"), ScrambleText(c.mainClass));
    const MainTarget target = ReadMainTarget("");
    EXPECT_EQ(target.kind, c.kind) << c.mainClass;
    EXPECT_EQ(target.what, c.what) << c.mainClass;
    EXPECT_EQ(target.module, c.module) << c.mainClass;
  }
  testing::ResetLauncherState();
}

}  // namespace
}  // namespace corvid
