#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "jvm/jvm_creation.h"
#include "jvm/vm_option_texts.h"
#include "tests/fakes/fake_os.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

// The fake code page is Latin-1: "é" is the byte E9, "Ł" and "日" have no form.
class VmOptionTextChoice : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    fake::Get().vmOptionsLatin1 = true;
    // Literals are split before "d" because it is a hexadecimal digit and would otherwise be read
    // as part of the escape before it.
    fake::Get().shortAliases = {
        {"C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\a.jar", "C:\\LD~1\\A.JAR"},   // C:\Łódź\a.jar
        {"C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA", "C:\\LD~1"},                 // C:\Łódź
        {"C:\\\xE6\x97\xA5\\b.jar", "C:\\\xE6\x97\xA5\\B.JAR"},         // an alias that can't be held
    };
  }
};

struct ChoiceCase {
  const char* name;
  std::string option;
  // Expected bytes in the fake code page, where an "ó" is the single byte F3.
  std::string vmText;  // empty: left out of the creation options
};

// An alias is looked for only where the text doesn't fit, so C:\x.jar stays as it is. If the file
// has none, its folder's alias is joined to the file name, provided that the name itself fits.
// Folders further up are not tried: C:\Łódź has an alias, but C:\Łódź\x\none.jar still gets "?"
// characters. Properties the VM reads while it is created, such as user.dir and sun.java.command,
// can't be set late and stay among the options even with characters lost.
TEST_F(VmOptionTextChoice, EachOptionTakesTheFormTheCodePageHolds) {
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  const ChoiceCase cases[] = {
      {"plain ASCII", "-Xmx64m", "-Xmx64m"},
      {"held class path", "-Djava.class.path=C:\\Jos\xC3\xA9\\a.jar", "-Djava.class.path=C:\\Jos\xE9\\a.jar"},
      {"class path entry by its alias", "-Djava.class.path=C:\\" + lodz + "\\a.jar;C:\\x.jar",
       "-Djava.class.path=C:\\LD~1\\A.JAR;C:\\x.jar"},
      {"a missing file in a folder with an alias", "-Djava.class.path=C:\\" + lodz + "\\none.jar",
       "-Djava.class.path=C:\\LD~1\\none.jar"},
      {"an archive the VM writes at exit", "-XX:ArchiveClassesAtExit=C:\\" + lodz + "\\app.jsa",
       "-XX:ArchiveClassesAtExit=C:\\LD~1\\app.jsa"},
      {"a path without any alias", "-Djava.class.path=C:\\" + lodz + "\\x\\none.jar",
       "-Djava.class.path=C:\\?\xF3" "d?\\x\\none.jar"},
      {"a name the code page can't hold in a folder with an alias", "-Djava.class.path=C:\\" + lodz + "\\" + lodz,
       "-Djava.class.path=C:\\?\xF3" "d?\\?\xF3" "d?"},
      {"an alias the code page can't hold either", "-Djava.class.path=C:\\\xE6\x97\xA5\\b.jar",
       "-Djava.class.path=C:\\?\\b.jar"},
      {"agent path before its options", "-javaagent:C:\\" + lodz + "\\a.jar=Jos\xC3\xA9",
       "-javaagent:C:\\LD~1\\A.JAR=Jos\xE9"},
      {"agent options the code page can't hold", "-javaagent:C:\\" + lodz + "\\a.jar=" + lodz,
       "-javaagent:C:\\LD~1\\A.JAR=?\xF3" "d?"},
      {"boot class path", "-Xbootclasspath/a:C:\\" + lodz, "-Xbootclasspath/a:C:\\LD~1"},
      {"a -XX file", "-XX:SharedArchiveFile=C:\\" + lodz, "-XX:SharedArchiveFile=C:\\LD~1"},
      {"user.dir is read at creation: a path", "-Duser.dir=C:\\" + lodz, "-Duser.dir=C:\\LD~1"},
      {"held property", "-Dname=Caf\xC3\xA9", "-Dname=Caf\xE9"},
      {"property outside the code page", "-Dname=" + lodz, ""},
      {"property name outside the code page", "-D" + lodz + "=1", ""},
      {"the command the VM reads at creation", "-Dsun.java.command=app.Main " + lodz,
       "-Dsun.java.command=app.Main ?\xF3" "d?"},
      {"-D without a value", "-D" + lodz, "-D?\xF3" "d?"},
      {"another option", "-XX:OnError=echo " + lodz, "-XX:OnError=echo ?\xF3" "d?"},
  };
  for (const ChoiceCase& c : cases) {
    // Passing one option at a time ties the result to that option alone.
    const VmOptionTexts texts = ToVmOptionTexts({c.option});
    if (c.vmText.empty()) {
      EXPECT_TRUE(texts.options.empty()) << c.name;
      ASSERT_EQ(texts.lateProperties.size(), 1u) << c.name;
      const std::size_t equals = c.option.find('=');
      // The late property is kept in UTF-8, split at the first equals sign and without its "-D":
      // "-Dname=Łódź" has the sign at 6, so the name is the 4 characters from position 2.
      EXPECT_EQ(texts.lateProperties[0],
                std::make_pair(c.option.substr(2, equals - 2), c.option.substr(equals + 1)))
          << c.name;
    } else {
      EXPECT_EQ(texts.options, std::vector<std::string>{c.vmText}) << c.name;
      EXPECT_TRUE(texts.lateProperties.empty()) << c.name;
    }
  }
}

// The class path stays in its long form although an alias exists, because aliases are only a way
// round the code page.
TEST_F(VmOptionTextChoice, WithoutACodePageStepEveryOptionStaysUtf8) {
  fake::Get().vmOptionsLatin1 = false;
  const std::vector<std::string> options = {"-Dname=\xC5\x81\xC3\xB3" "d\xC5\xBA",
                                            "-Djava.class.path=C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\a.jar"};
  const VmOptionTexts texts = ToVmOptionTexts(options);
  EXPECT_EQ(texts.options, options);
  EXPECT_TRUE(texts.lateProperties.empty());
}

TEST_F(VmOptionTextChoice, ThePropertyTheCodePageCantHoldIsSetRightAfterCreation) {
  fakevm::InstallLibrary("JRE\\bin\\client\\jvm.dll");
  // Only the middle property has characters outside Latin-1; "Café" fits and travels as an
  // ordinary option.
  gConfig.JvmOptions = "-Da=1 -Dcorvid.name=\xC5\x81\xC3\xB3" "d\xC5\xBA_\xE6\x97\xA5 -Db=Caf\xC3\xA9";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << Err();
  std::vector<std::string> texts;
  for (const auto& option : fakevm::Get().options) texts.push_back(option.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "-Da=1"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "-Db=Caf\xE9"), texts.end());
  for (const std::string& text : texts) EXPECT_EQ(text.find("corvid.name"), std::string::npos) << text;
  using Property = std::pair<std::string, std::u16string>;
  // The late property arrives complete in UTF-16, and it is the only one set this way: the other
  // two went in with the creation options.
  EXPECT_EQ(fakevm::Get().properties, (std::vector<Property>{{"corvid.name", u"\u0141\u00F3d\u017A_\u65E5"}}));
  EXPECT_EQ(Err(), "");
}

}  // namespace
}  // namespace corvid
