#include "jvm/class_data_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/zip_directory.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

constexpr const char* kLibrary = "C:\\jdk\\bin\\server\\jvm.dll";
constexpr const char* kCache = "C:\\cache";
const std::string kArchiveHead = std::string("\xa2\xab\x0b\xf0", 4);

// A zip whose central directory is directory: the entries' bytes, the
// directory, and the end record pointing at it.
std::string Zip(const std::string& entries, const std::string& directory, const std::string& comment = "") {
  std::string end = "PK\x05\x06" + std::string(6, '\0');
  const auto put32 = [&end](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) end.push_back(static_cast<char>(v >> (8 * i)));
  };
  end.push_back(1);
  end.push_back(0);
  put32(static_cast<std::uint32_t>(directory.size()));
  put32(static_cast<std::uint32_t>(entries.size()));
  end.push_back(static_cast<char>(comment.size()));
  end.push_back(0);
  return entries + directory + end + comment;
}

class ClassDataCacheTest : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    fake::PutFile(kLibrary, "vm");
    fake::PutFile("C:\\jdk\\bin\\server\\classes.jsa", "base");
    fake::PutFile("C:\\jdk\\release", "JAVA_VERSION=\"17.0.9\"\n");
    fake::PutFile("C:\\app\\app.jar", Zip("entries", "directory-of-v1"));
    fake::MakeFolders(kCache);
    fake::GetDisk().cacheFolder = kCache;
  }

  static CacheOptions Plan(const std::vector<std::string>& options = {},
                           const std::vector<std::string>& classPath = {"C:\\app\\app.jar"}, std::uint32_t feature = 17) {
    return PlanClassDataCache(classPath, {}, options, CacheRuntime{kLibrary, feature});
  }

  // The key's name, from the option that names its list or archive.
  static std::string KeyOf(const CacheOptions& options) {
    for (const std::string& option : options.after) {
      const std::size_t at = option.find("C:\\cache\\");
      if (at != std::string::npos) return option.substr(at + 9, 16);
    }
    return "";
  }

  static bool Exists(const std::string& name) { return fake::GetDisk().files.count(std::string(kCache) + "\\" + name) != 0; }
};

TEST(ClassDataCacheOptions, RefusedOptionsAreNamedWithoutTheirValues) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    std::string refusal;
  } rows[] = {
      {{}, {}, ""},
      {{"-Xmx64m", "-Dx=-javaagent:a.jar", "-Dapp.XX:AOTCache=1", "--add-modules=java.sql"}, {}, ""},
      {{"-javaagent:agent.jar=secret"}, {}, "the option -javaagent:agent.jar loads an agent"},
      {{"-agentlib:jdwp=transport=dt_socket"}, {}, "the option -agentlib:jdwp loads an agent"},
      {{"-agentpath:/x/lib.so"}, {}, "the option -agentpath:/x/lib.so loads an agent"},
      {{"-Xrunjdwp:transport=dt_socket"}, {}, "the option -Xrunjdwp:transport loads an agent"},
      {{}, {"-agentlib:jdwp=x"}, "the environment's option -agentlib:jdwp loads an agent"},
      {{"--limit-modules=java.base"}, {}, "the option --limit-modules changes the module graph"},
      {{"--patch-module=java.base=p"}, {}, "the option --patch-module changes the module graph"},
      {{"--upgrade-module-path=u"}, {}, "the option --upgrade-module-path changes the module graph"},
      {{"-Xshare:off"}, {}, "the option -Xshare:off chooses the class sharing"},
      {{"-Xshare:auto"}, {}, "the option -Xshare:auto chooses the class sharing"},
      {{"-XX:-UseSharedSpaces"}, {}, "the option -XX:-UseSharedSpaces chooses the class sharing"},
      {{"-XX:SharedArchiveFile=x.jsa"}, {}, "the option -XX:SharedArchiveFile chooses the class sharing"},
      {{"-XX:AOTCache=a.aot"}, {}, "the option -XX:AOTCache chooses the class sharing"},
      {{"-XX:+AutoCreateSharedArchive"}, {}, "the option -XX:+AutoCreateSharedArchive chooses the class sharing"},
      {{}, {"-Xshare:off"}, "the environment's option -Xshare:off chooses the class sharing"},
      {{"-XX:Flags=.hotspotrc"}, {}, "the option -XX:Flags reads options the cache can't see"},
      {{"-XX:-UseCompressedClassPointers"}, {}, "the option -XX:-UseCompressedClassPointers leaves no archive of the runtime usable"},
      // Names that merely begin like a refused one choose nothing.
      {{"-XX:SharedArchiveFileX=1", "-XX:+UseSharedSpacesToo"}, {}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(OptionRefusal(row.options, row.environment), row.refusal) << row.refusal;
}

TEST(ClassDataCacheOptions, OnlyLayoutOptionsReachTheKey) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> layout;
  } rows[] = {
      {{"-Dpassword=x", "-Duser.dir=/x", "-Xss1m", "-Xmx1g", "-verbose:gc"}, {}},
      {{"-XX:+UseSerialGC", "-XX:-UseCompressedOops", "-XX:ObjectAlignmentInBytes=16"},
       {"-XX:+UseSerialGC", "-XX:-UseCompressedOops", "-XX:ObjectAlignmentInBytes=16"}},
      {{"-XX:+UseZGC", "-XX:+UseCompactObjectHeaders"}, {"-XX:+UseZGC", "-XX:+UseCompactObjectHeaders"}},
      {{"-Xmx40g"}, {"heap beyond compressed pointers"}},
      {{"-XX:MaxHeapSize=32768m"}, {"heap beyond compressed pointers"}},
      {{"-Xmx40g", "-Xmx2g"}, {}},  // the last one counts
      {{"-XX:+UseStringDeduplication"}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(LayoutOptions(row.options), row.layout) << row.options.front();
}

TEST(ClassDataCacheOptions, TheBuilderDropsWhatActsOutsideTheDump) {
  EXPECT_EQ(BuilderOptions({"-Xmx512m", "-Dsecret=x", "-Djdk.module.addmods=a", "-Xlog:gc:file=gc.log",
                            "-verbose:class", "-XX:StartFlightRecording=filename=r.jfr", "-XX:+FlightRecorder",
                            "-XX:+UseSerialGC", "--add-opens=java.base/java.lang=ALL-UNNAMED", "-Xverify:none",
                            "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"}),
            (std::vector<std::string>{"-Xmx512m", "-Djdk.module.addmods=a", "-XX:+UseSerialGC",
                                      "--add-opens=java.base/java.lang=ALL-UNNAMED", "-XX:+UnlockDiagnosticVMOptions"}));
}

TEST(ClassDataCacheOptions, HashesAndFinishedArchives) {
  EXPECT_EQ(HashText(""), "cbf29ce484222325");
  EXPECT_EQ(HashText("a"), "af63dc4c8601ec8c");
  const struct {
    std::string head;
    std::uint64_t size;
    bool finished;
  } rows[] = {
      {kArchiveHead + "xxxx", 11689984, true},
      {std::string("\xa8\xab\x0b\xf0", 4), 151552, true},
      {std::string(8, '\0'), 151552, false},  // the header is written last
      {kArchiveHead, 4095, false},
      {kArchiveHead.substr(0, 3), 151552, false},
      {std::string("\xf0\x0b\xab\xa2", 4), 151552, false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsFinishedArchive(row.head, row.size), row.finished) << row.size;
}

TEST(ZipDirectory, TheEndRecordLocatesTheDirectory) {
  const std::string plain = Zip("0123456789", "DIR");
  const std::string commented = Zip("0123456789", "DIR", "a comment");
  ZipDirectory found;
  ASSERT_TRUE(FindZipDirectory(plain, plain.size(), found));
  EXPECT_EQ(found.offset, 10u);
  EXPECT_EQ(found.size, 3u);
  ASSERT_TRUE(FindZipDirectory(commented, commented.size(), found));
  EXPECT_EQ(found.offset, 10u);
  // Only the tail of a long file: offsets stay those of the whole file.
  const std::string tail = plain.substr(5);
  ASSERT_TRUE(FindZipDirectory(tail, plain.size(), found));
  EXPECT_EQ(found.offset, 10u);
  const struct {
    std::string data;
    std::uint64_t size;
  } refused[] = {
      {"", 0},
      {"not a zip at all, not at all", 28},
      {plain.substr(0, plain.size() - 1), plain.size() - 1},             // cut short
      {Zip("", "DIR").substr(0, 3) + Zip("0123456789", "DIR").substr(3), 0},  // size below the record
      {commented.substr(0, commented.size() - 2), commented.size() - 2},  // comment cut short
  };
  for (const auto& row : refused) EXPECT_FALSE(FindZipDirectory(row.data, row.size, found)) << row.data.size();
  // A directory said to lie past the record.
  std::string past = plain;
  past[past.size() - 6] = 100;
  EXPECT_FALSE(FindZipDirectory(past, past.size(), found));
}

TEST_F(ClassDataCacheTest, AFirstStartListsItsClassesAndStartsTheBuilder) {
  const CacheOptions options = Plan({"-Dpassword=hunter2", "-Xmx64m"});
  const std::string key = KeyOf(options);
  ASSERT_EQ(key.size(), 16u) << (options.after.empty() ? "" : options.after[0]);
  EXPECT_TRUE(options.before.empty());
  EXPECT_EQ(options.after, (std::vector<std::string>{"-XX:DumpLoadedClassList=C:\\cache\\" + key + ".4242.list"}));
  EXPECT_EQ(options.classPath, (std::vector<std::string>{"C:\\app\\app.jar"}));
  ASSERT_EQ(fake::GetDisk().started.size(), 1u);
  EXPECT_EQ(fake::GetDisk().started[0].arguments,
            (std::vector<std::string>{"C:\\app\\corvid.exe", kClassDataBuilderSwitch, "4242",
                                      "C:\\cache\\" + key + ".4242.request"}));
  EXPECT_FALSE(fake::GetDisk().started[0].inheritHandles);
  const std::string request = fake::GetDisk().files["C:\\cache\\" + key + ".4242.request"].data;
  EXPECT_NE(request.find("\ncp=C:\\app\\app.jar\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\noption=-Xmx64m\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("hunter2"), std::string::npos) << request;
  EXPECT_TRUE(Exists(key + ".4242.list"));
}

TEST_F(ClassDataCacheTest, TheKeyFollowsContentLayoutAndRuntimeOnly) {
  const std::string base = KeyOf(Plan({"-Xmx64m"}));
  EXPECT_EQ(KeyOf(Plan({"-Duser.dir=C:\\elsewhere", "-Dx=1", "-Xmx128m"})), base);
  EXPECT_NE(KeyOf(Plan({"-XX:+UseSerialGC"})), base);
  EXPECT_NE(KeyOf(Plan({}, {"C:\\app\\app.jar"}, 21)), base);
  // The same size and time, another central directory: another key.
  fake::DiskFile& jar = fake::GetDisk().files["C:\\app\\app.jar"];
  const std::uint64_t time = jar.lastWriteTime;
  jar.data = Zip("entries", "directory-of-v2");
  jar.lastWriteTime = time;
  const std::string changed = KeyOf(Plan());
  EXPECT_NE(changed, base);
  // A rewritten base archive of the runtime, or release file.
  fake::GetDisk().files["C:\\jdk\\release"].data = "JAVA_VERSION=\"17.0.10\"\n";
  EXPECT_NE(KeyOf(Plan()), changed);
}

TEST_F(ClassDataCacheTest, WhatMakesAnArchiveImpossibleAddsNothing) {
  const struct {
    const char* name;
    void (*arrange)();
    std::uint32_t feature;
    std::vector<std::string> options;
    std::string said;
  } rows[] = {
      {"slot", [] { gConfig.ClassDataCache = false; }, 17, {}, "off (ClassDataCache=0)"},
      {"variable", [] { fake::Get().environment["CORVID_CLASS_DATA_CACHE"] = "0"; }, 17, {},
       "off (CORVID_CLASS_DATA_CACHE=0)"},
      {"old", [] {}, 12, {}, "off (Java 12 keeps no archive of the class path)"},
      {"unknown", [] {}, 0, {}, "off (the runtime's version is unknown)"},
      {"agent", [] {}, 17, {"-javaagent:a.jar"}, "off (the option -javaagent:a.jar loads an agent)"},
      {"tool options", [] { fake::Get().environment["JAVA_TOOL_OPTIONS"] = " -Xmx1g  -agentpath:x.so=y"; }, 17, {},
       "off (the environment's option -agentpath:x.so loads an agent in JAVA_TOOL_OPTIONS)"},
      {"no base archive", [] { fake::GetDisk().files.erase("C:\\jdk\\bin\\server\\classes.jsa"); }, 17, {},
       "off (the runtime has no base archive C:\\jdk\\bin\\server\\classes.jsa)"},
      {"no runtime", [] { fake::GetDisk().files.erase(kLibrary); }, 17, {},
       "off (the builder can't open the runtime C:\\jdk\\bin\\server\\jvm.dll)"},
      {"no cache folder", [] { fake::GetDisk().cacheFolder.reset(); }, 17, {}, "off (no cache folder of this user"},
      {"no builder", [] { fake::GetDisk().startFails = true; }, 17, {},
       "off for this start (the builder can't be started)"},
  };
  for (const auto& row : rows) {
    testing::ResetLauncherState();
    SetUp();
    fake::Get().environment["CORVID_DEBUG"] = "1";
    row.arrange();
    const CacheOptions options = Plan(row.options, {"C:\\app\\app.jar"}, row.feature);
    EXPECT_TRUE(options.before.empty() && options.after.empty()) << row.name;
    EXPECT_EQ(options.classPath, (std::vector<std::string>{"C:\\app\\app.jar"})) << row.name;
    const std::string said = Err();
    EXPECT_NE(said.find("class-data cache: " + row.said), std::string::npos) << row.name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << row.name << ": " << said;
    // Nothing of the start is left in the folder.
    for (const auto& file : fake::GetDisk().files) EXPECT_NE(file.first.rfind("C:\\cache\\", 0), 0u) << row.name;
  }
}

TEST_F(ClassDataCacheTest, ALaterStartMapsTheArchiveWithAnEndMark) {
  const std::string key = KeyOf(Plan());
  testing::ResetLauncherState();
  SetUp();
  fake::PutFile(std::string(kCache) + "\\" + key + ".jsa", kArchiveHead + std::string(8192, 'x'));
  const CacheOptions options = Plan();
  EXPECT_EQ(options.before, (std::vector<std::string>{"-Xlog:cds*=off"}));
  EXPECT_EQ(options.after, (std::vector<std::string>{"-XX:SharedArchiveFile=C:\\cache\\" + key + ".jsa", "-Xshare:auto",
                                                     "-XX:+VerifySharedSpaces"}));
  EXPECT_TRUE(fake::GetDisk().started.empty());
  EXPECT_TRUE(Exists(key + ".4242.using"));
  EXPECT_EQ(MappingOptions("a.jsa", 25).before, (std::vector<std::string>{"-Xlog:cds*=off,aot*=off"}));
}

TEST_F(ClassDataCacheTest, AStartThatDidNotEndDropsTheArchiveOnceThenTheKeyStaysOff) {
  const std::string key = KeyOf(Plan());
  const std::string base = std::string(kCache) + "\\" + key;
  for (int round = 0; round < 2; ++round) {
    fake::PutFile(base + ".jsa", kArchiveHead + std::string(8192, 'x'));
    fake::PutFile(base + ".777.using");  // process 777 is gone
    fake::PutFile(base + ".778.using");  // 778 still maps it
    fake::GetDisk().runningProcesses = {778};
    fake::GetDisk().started.clear();
    const CacheOptions options = Plan();
    EXPECT_FALSE(Exists(key + ".jsa")) << round;
    EXPECT_FALSE(Exists(key + ".777.using")) << round;
    EXPECT_TRUE(Exists(key + ".778.using")) << round;
    EXPECT_TRUE(Exists(key + ".dropped")) << round;
    // The first time a builder makes it anew; then the key is off.
    EXPECT_EQ(fake::GetDisk().started.size(), round == 0 ? 1u : 0u);
    EXPECT_EQ(Exists(key + ".failed"), round == 1);
    EXPECT_EQ(options.after.empty(), round == 1);
  }
}

TEST_F(ClassDataCacheTest, AFolderOfJarsGoesBehindThemAndAnyOtherFolderIsRefused) {
  fake::PutFile("C:\\app\\lib\\a.jar", Zip("a", "A"));
  fake::PutFile("C:\\app\\lib\\b.jar", Zip("b", "B"));
  fake::MakeFolders("C:\\app\\empty");
  std::vector<std::string> archived;
  std::size_t moved = 0;
  std::string reason;
  ASSERT_TRUE(ArchivableClassPath({"C:\\app\\lib", "C:\\app\\lib\\a.jar", "C:\\app\\empty", "C:\\app\\lib\\b.jar"},
                                  archived, moved, reason));
  EXPECT_EQ(archived, (std::vector<std::string>{"C:\\app\\lib\\a.jar", "C:\\app\\empty", "C:\\app\\lib\\b.jar",
                                                "C:\\app\\lib"}));
  EXPECT_EQ(moved, 1u);
  // A jar of the folder missing from the class path would be loadable only
  // through the folder.
  EXPECT_FALSE(ArchivableClassPath({"C:\\app\\lib", "C:\\app\\lib\\a.jar"}, archived, moved, reason));
  EXPECT_EQ(reason, "the class path holds the folder C:\\app\\lib but not its b.jar");
  fake::PutFile("C:\\app\\lib\\notes.txt");
  EXPECT_FALSE(ArchivableClassPath({"C:\\app\\lib", "C:\\app\\lib\\a.jar", "C:\\app\\lib\\b.jar"}, archived, moved,
                                   reason));
  EXPECT_NE(reason.find("holds more than jars"), std::string::npos);
  // The request of a first start dumps the jars only.
  fake::GetDisk().files.erase("C:\\app\\lib\\notes.txt");
  const CacheOptions options = Plan({}, {"C:\\app\\lib", "C:\\app\\lib\\a.jar", "C:\\app\\lib\\b.jar"});
  EXPECT_EQ(options.classPath, (std::vector<std::string>{"C:\\app\\lib\\a.jar", "C:\\app\\lib\\b.jar", "C:\\app\\lib"}));
  const std::string request = fake::GetDisk().files["C:\\cache\\" + KeyOf(options) + ".4242.request"].data;
  EXPECT_NE(request.find("cp=C:\\app\\lib\\b.jar\n"), std::string::npos);
  EXPECT_EQ(request.find("cp=C:\\app\\lib\n"), std::string::npos) << request;
}

TEST_F(ClassDataCacheTest, PruningRemovesWhatIsGoneThenTheLeastRecentlyUsed) {
  const std::string c = std::string(kCache) + "\\";
  const auto archive = [&c](const std::string& key, std::size_t bytes, std::uint64_t time, const std::string& check) {
    fake::PutFile(c + key + ".jsa", kArchiveHead + std::string(bytes - 4, 'x')).lastWriteTime = time;
    fake::PutFile(c + key + ".info", "check=" + check + "\n");
  };
  archive("aaaaaaaaaaaaaaaa", 1000, 10, "C:\\app\\app.jar");
  archive("bbbbbbbbbbbbbbbb", 1000, 30, "C:\\app\\app.jar");
  archive("cccccccccccccccc", 1000, 20, "C:\\app\\app.jar");
  archive("dddddddddddddddd", 1000, 40, "C:\\removed\\app.jar");  // its program is gone
  fake::PutFile(c + "aaaaaaaaaaaaaaaa.used").lastWriteTime = 50;   // used last, made first
  fake::PutFile(c + "eeeeeeeeeeeeeeee.failed", "reason=x\ncheck=C:\\removed\\app.jar\n");
  fake::PutFile(c + "bbbbbbbbbbbbbbbb.900.list");   // of a start gone
  fake::PutFile(c + "bbbbbbbbbbbbbbbb.901.list");   // of one that runs
  fake::PutFile(c + "bbbbbbbbbbbbbbbb.902.using");  // its key's start judges it
  fake::GetDisk().runningProcesses = {901};
  PruneCacheFolder(kCache, 2100, c + "cccccccccccccccc.jsa");
  std::vector<std::string> left;
  for (const auto& file : fake::GetDisk().files) {
    if (file.first.rfind(c, 0) == 0) left.push_back(file.first.substr(c.size()));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"aaaaaaaaaaaaaaaa.info", "aaaaaaaaaaaaaaaa.jsa", "aaaaaaaaaaaaaaaa.used",
                                            "bbbbbbbbbbbbbbbb.901.list", "bbbbbbbbbbbbbbbb.902.using",
                                            "cccccccccccccccc.info", "cccccccccccccccc.jsa"}));
}

}  // namespace
}  // namespace corvid
