#include "jvm/class_data_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

TEST(ClassDataCache, FormFollowsTheFeatureRelease) {
  const struct {
    std::uint32_t feature;
    CacheForm form;
  } rows[] = {
      {0, CacheForm::Off},         {8, CacheForm::Off},         {12, CacheForm::Off},
      {13, CacheForm::DumpAtExit}, {17, CacheForm::DumpAtExit}, {18, CacheForm::DumpAtExit},
      {19, CacheForm::AutoCreate}, {21, CacheForm::AutoCreate}, {24, CacheForm::AutoCreate},
      {25, CacheForm::AotCache},   {26, CacheForm::AotCache},   {0xffffffffu, CacheForm::AotCache},
  };
  for (const auto& row : rows) EXPECT_EQ(CacheFormForFeature(row.feature), row.form) << row.feature;
}

TEST(ClassDataCache, OptionsThatChooseASharingModeAreFound) {
  const struct {
    std::vector<std::string> options;
    std::string chosen;
  } rows[] = {
      {{}, ""},
      {{"-Xmx64m", "-Djava.class.path=a.jar"}, ""},
      {{"-Xshare:off"}, "-Xshare:off"},
      {{"-Xshare:auto"}, "-Xshare:auto"},
      {{"-Xmx1g", "-XX:SharedArchiveFile=x.jsa"}, "-XX:SharedArchiveFile=x.jsa"},
      {{"-XX:ArchiveClassesAtExit=x.jsa"}, "-XX:ArchiveClassesAtExit=x.jsa"},
      {{"-XX:AOTCache=a.aot"}, "-XX:AOTCache=a.aot"},
      {{"-XX:AOTCacheOutput=a.aot"}, "-XX:AOTCacheOutput=a.aot"},
      {{"-XX:AOTMode=off"}, "-XX:AOTMode=off"},
      {{"-XX:AOTConfiguration=a.conf"}, "-XX:AOTConfiguration=a.conf"},
      {{"-XX:+AutoCreateSharedArchive"}, "-XX:+AutoCreateSharedArchive"},
      // A property that merely mentions the words chooses nothing.
      {{"-Dx=-Xshare:off", "-Dapp.XX:AOTCache=1"}, ""},
      {{"-Xss1m", "-Xshare:on", "-XX:AOTMode=off"}, "-Xshare:on"},
  };
  for (const auto& row : rows) EXPECT_EQ(SharingModeOption(row.options), row.chosen);
}

TEST(ClassDataCache, FinishedArchivesBeginWithTheMagicNumberOfTheVm) {
  const std::string dynamicMagic("\xa8\xab\x0b\xf0", 4);
  const std::string staticMagic("\xa2\xab\x0b\xf0", 4);
  const struct {
    std::string head;
    std::uint64_t size;
    bool finished;
  } rows[] = {
      {dynamicMagic + "xxxx", 151552, true},
      {staticMagic + "xxxx", 11689984, true},
      // The header is written last: a dump cut short starts with zeros.
      {std::string(8, '\0'), 151552, false},
      {dynamicMagic, 4095, false},
      {dynamicMagic.substr(0, 3), 151552, false},
      {"", 0, false},
      {std::string("\xf0\x0b\xab\xa8", 4), 151552, false},  // the other byte order
  };
  for (const auto& row : rows) EXPECT_EQ(IsFinishedArchive(row.head, row.size), row.finished) << row.size;
}

TEST(ClassDataCache, NamesAreTheFnv1aHashOfTheirInputs) {
  EXPECT_EQ(HashText(""), "cbf29ce484222325");
  EXPECT_EQ(HashText("a"), "af63dc4c8601ec8c");
  EXPECT_NE(HashText("cp=a.jar=1:2\n"), HashText("cp=a.jar=1:3\n"));
  EXPECT_EQ(HashText("x").size(), 16u);
}

}  // namespace
}  // namespace corvid
