#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jvm/jvm_creation.h"
#include "jvm/splash_screen.h"
#include "os/files.h"
#include "tests/unit/jvm_test_support.h"

namespace corvid {
namespace {

using testing::JavaSideTest;

constexpr const char* kPrivateRuntime = "JRE\\bin\\client\\jvm.dll";
// The runtime's path is relative, but the splash library is looked up and loaded by this absolute
// path.
constexpr const char* kSplashLibrary = "C:\\app\\JRE\\bin\\splashscreen.dll";
// The eight bytes of the PNG signature and some text. The fake library only logs what it is given,
// so no real image is needed.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

// What the fake splash library was called with, in order.
std::vector<std::string> gCalls;
// What the fake library answers to an image: 0 refuses it.
int gLoadResult = 1;

void FakeInit() {
  // The VM library must be loaded (the real splash library links against
  // it) and the VM not yet created.
  gCalls.push_back("init loaded=" + std::to_string(fake::JavaOs().loadedPaths.size()) +
                   " created=" + std::to_string(fakevm::Get().createCalls));
}
// The data comes with a size and no terminator, so the text is built from both. This also lets an
// empty image be logged as "memory " with nothing after it.
int FakeLoadMemory(void* data, int size) {
  gCalls.push_back("memory " + std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
  return gLoadResult;
}
void FakeSetNames(const char* file, const char* jar) {
  gCalls.push_back(std::string("names ") + (file != nullptr ? file : "(null)") + " " + (jar != nullptr ? jar : "(null)"));
}
// The 8 extra bytes are the seven characters of "@100pct" and the terminating zero.
int FakeMaxLength(const char* file) { return static_cast<int>(std::string(file).size()) + 8; }
jboolean FakeScaledName(const char* jar, const char* file, float* scale, char* out, std::size_t length) {
  // Asked as java asks: no jar, the file, room for "@100pct".
  if (jar != nullptr || std::string(file).size() + 8 != length) return JNI_FALSE;
  *scale = 2;
  const std::string scaled = "C:\\app\\splash@2x.png";
  // An equal length is refused too, since the terminating zero needs a place. For
  // C:\app\splash.png the buffer has 17 + 8 = 25 bytes and the scaled name takes 20 and the zero.
  if (scaled.size() >= length) return JNI_FALSE;
  scaled.copy(out, scaled.size());
  out[scaled.size()] = '\0';
  return JNI_TRUE;
}
// Logs what standard error holds at this moment, which lets a test see whether the splash was
// closed before or after an error was reported.
void FakeClose() { gCalls.push_back("close, reported: " + fake::Get().standardError); }
void FakeSetScale(float scale) { gCalls.push_back("scale " + std::to_string(static_cast<int>(scale))); }

class SplashScreen : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    gCalls.clear();
    gLoadResult = 1;
    // Has to follow the base set-up, whose reset would take the library away again.
    fakevm::InstallLibrary(kPrivateRuntime);
  }
  void TearDown() override {
    gCalls.clear();
    JavaSideTest::TearDown();
  }

  // A runtime splash library; withNames false leaves out SplashSetFileJarName,
  // withScale adds the entry points of scaled images.
  static void InstallSplashLibrary(bool withNames = true, bool withScale = false) {
    // Naming the path in the map is what makes the library exist for the fake loader, so a test
    // that doesn't call this has none.
    auto& symbols = fake::JavaOs().libraries[kSplashLibrary].symbols;
    symbols["SplashInit"] = reinterpret_cast<void*>(&FakeInit);
    symbols["SplashLoadMemory"] = reinterpret_cast<void*>(&FakeLoadMemory);
    if (withNames) symbols["SplashSetFileJarName"] = reinterpret_cast<void*>(&FakeSetNames);
    symbols["SplashClose"] = reinterpret_cast<void*>(&FakeClose);
    if (withScale) {
      symbols["SplashGetScaledImgNameMaxPstfixLen"] = reinterpret_cast<void*>(&FakeMaxLength);
      symbols["SplashGetScaledImageName"] = reinterpret_cast<void*>(&FakeScaledName);
      symbols["SplashSetScaleFactor"] = reinterpret_cast<void*>(&FakeSetScale);
    }
  }

  static void Debug() { fake::Get().environment["CORVID_DEBUG"] = "1"; }
};

TEST_F(SplashScreen, TheImageToShowComesFromTheOptionsOrTheSlot) {
  const struct {
    const char* name;
    const char* slot;
    std::optional<std::string> option;
    std::vector<std::string> vmOptions;
    std::vector<std::string> extracted;
    const char* expected;
  } cases[] = {
      {"none", "", std::nullopt, {}, {}, ""},
      {"slot beside the executable", "images\\splash.png", std::nullopt, {}, {}, "C:\\app\\images\\splash.png"},
      {"slot with a reference", "%IMAGES%\\s.png", std::nullopt, {}, {}, "C:\\app\\pics\\s.png"},
      {"absolute slot", "D:\\art\\s.gif", std::nullopt, {}, {}, "D:\\art\\s.gif"},
      {"packaged in the executable's folder", "s.png", std::nullopt, {}, {".\\s.png"}, "C:\\app\\s.png"},
      {"packaged in a folder below", "s.png", std::nullopt, {}, {".\\lib.jar", ".\\ABC\\s.png"},
       "C:\\app\\ABC\\s.png"},
      {"packaged in the temporary folder", "S.PNG", std::nullopt, {}, {"C:\\temp\\ABC\\s.png"},
       "C:\\temp\\ABC\\s.png"},
      {"packaged elsewhere by another name", "s.png", std::nullopt, {}, {"C:\\temp\\ABC\\t.png"},
       "C:\\app\\s.png"},
      {"option before slot, against the current folder", "s.png", std::string("x\\o.png"), {},
       {}, "C:\\work\\x\\o.png"},
      {"empty option asks for none", "s.png", std::string(""), {}, {}, ""},
      {"headless", "s.png", std::nullopt, {"-Djava.awt.headless=true"}, {}, ""},
      {"headless undone by a later setting", "s.png", std::nullopt,
       {"-Djava.awt.headless=true", "-Djava.awt.headless=false"}, {}, "C:\\app\\s.png"},
      {"headless other than true", "s.png", std::nullopt, {"-Djava.awt.headless=TRUE"}, {}, "C:\\app\\s.png"},
      {"in the found runtime's home", "%JAVA_HOME%\\s.png", std::nullopt, {}, {}, "C:\\jdk\\s.png"},
  };
  for (const auto& c : cases) {
    testing::ResetLauncherState();
    fake::Get().environment["IMAGES"] = "pics";
    fake::Get().currentDirectory = "C:\\work";
    gConfig.SplashImage = c.slot;
    EXPECT_EQ(ChooseSplashImage(c.vmOptions, c.option, "C:\\jdk", c.extracted), c.expected) << c.name;
  }
}

// The last two parts of the path are dropped, the file and the folder of the VM variant, and the
// splash library's name is put in their place. With fewer than two folders above the file nothing
// is left, and the bare name results.
TEST_F(SplashScreen, TheLibraryIsTheRuntimesAboveItsVmLibrary) {
  const struct {
    const char* jvm;
    const char* expected;
  } cases[] = {
      {"C:\\jdk\\bin\\server\\jvm.dll", "C:\\jdk\\bin\\splashscreen.dll"},
      {"C:\\jre8\\bin\\client\\jvm.dll", "C:\\jre8\\bin\\splashscreen.dll"},
      {"JRE\\bin\\client\\jvm.dll", "JRE\\bin\\splashscreen.dll"},
      {"client\\jvm.dll", "splashscreen.dll"},
      {"jvm.dll", "splashscreen.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(SplashLibraryPath(c.jvm), c.expected) << c.jvm;
}

TEST_F(SplashScreen, IsShownAfterTheVmLibraryIsLoadedAndBeforeTheVmIsCreated) {
  InstallSplashLibrary();
  fake::PutFile("C:\\app\\splash.png", kPng);
  gConfig.SplashImage = "splash.png";
  Debug();
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  // Two libraries are loaded at SplashInit, the VM's and the splash library, and the VM has not
  // been created.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init loaded=2 created=0", "memory " + kPng,
                                               "names C:\\app\\splash.png (null)"}));
  EXPECT_EQ(fake::JavaOs().loadedPaths, (std::vector<std::string>{kPrivateRuntime, kSplashLibrary}));
  // Never freed: its thread draws the splash, AWT closes it through it.
  EXPECT_TRUE(fake::JavaOs().freedLibraries.empty());
  EXPECT_NE(Err().find("corvid: splash screen: showing C:\\app\\splash.png\n"), std::string::npos) << Err();
  EXPECT_EQ(fakevm::Get().createCalls, 1);
}

TEST_F(SplashScreen, AVmThatCannotBeCreatedTakesTheSplashAwayBeforeItsReport) {
  InstallSplashLibrary();
  fake::PutFile("C:\\app\\splash.png", kPng);
  gConfig.SplashImage = "splash.png";
  fakevm::Get().createResult = JNI_ERR;
  EXPECT_FALSE(CreateJavaVm(testing::RunDifferences()));
  // Init, memory, names and then the close.
  ASSERT_EQ(gCalls.size(), 4u);
  // Nothing follows the colon, so standard error was still empty when the splash was closed.
  EXPECT_EQ(gCalls.back(), "close, reported: ");
  EXPECT_NE(Err().find("Unable to create JVM instance"), std::string::npos) << Err();
}

TEST_F(SplashScreen, TheSplashOptionIsTakenAwayFromTheVm) {
  InstallSplashLibrary();
  fake::PutFile("C:\\app\\o.png", kPng);
  gConfig.JvmOptions = "-Xmx64m -splash:o.png -Dx=1";
  ASSERT_TRUE(CreateJavaVm(testing::RunDifferences()));
  std::vector<std::string> texts;
  for (const auto& option : fakevm::Get().options) texts.push_back(option.text);
  // A -splash: option that was passed on would make this five.
  EXPECT_EQ(texts.size(), 4u);
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix.
  for (const std::string& text : texts) EXPECT_EQ(text.rfind("-splash:", 0), std::string::npos) << text;
  EXPECT_EQ(gCalls.back(), "names C:\\app\\o.png (null)");
}

// The scale has to be set before the image is loaded. SplashSetFileJarName still gets the name of
// the unscaled image, although the bytes come from the scaled one.
TEST_F(SplashScreen, TheScaledImageIsShownWhenTheLibraryPicksOne) {
  InstallSplashLibrary(true, true);
  fake::PutFile("C:\\app\\splash.png", kPng);
  fake::PutFile("C:\\app\\splash@2x.png", kPng + "@2x");
  ShowSplashScreen("C:\\app\\splash.png", kPrivateRuntime);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init loaded=1 created=0", "scale 2", "memory " + kPng + "@2x",
                                               "names C:\\app\\splash.png (null)"}));
  // A scaled name whose file is missing: the image itself, unscaled.
  gCalls.clear();
  // Otherwise the library loaded by the first call would be counted again and the log would say
  // loaded=2.
  fake::JavaOs().loadedPaths.clear();
  ASSERT_TRUE(os::RemoveFile("C:\\app\\splash@2x.png"));
  ShowSplashScreen("C:\\app\\splash.png", kPrivateRuntime);
  // The fake still returned a scale of 2, but it is not passed on once the scaled file turns out
  // to be missing.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init loaded=1 created=0", "memory " + kPng,
                                               "names C:\\app\\splash.png (null)"}));
}

// A failure of the splash never fails the creation of the VM. All required entry points are looked
// up before the first call, so a library lacking one is not even initialised. Once SplashInit has
// run, the names are set even when the image can't be read or is refused, and an empty file is
// handed over with size 0.
TEST_F(SplashScreen, WhatCannotBeShownLeavesTheRunWithALineUnderDebug) {
  const struct {
    const char* name;
    bool library;
    bool names;
    const char* content;  // null: no file
    int loadResult;
    std::vector<std::string> calls;
    // How the debug line goes on after its prefix; what comes after this part is not checked.
    const char* line;
  } cases[] = {
      {"no library", false, true, "png", 1, {}, "no splash library C:\\app\\JRE\\bin\\splashscreen.dll (not a library"},
      {"entry point missing", true, false, "png", 1, {}, "C:\\app\\JRE\\bin\\splashscreen.dll lacks the splash entry"},
      {"missing image", true, true, nullptr, 1, {"init loaded=2 created=0", "names C:\\app\\s.png (null)"},
       "can't read C:\\app\\s.png: "},
      {"refused image", true, true, "text", 0,
       {"init loaded=2 created=0", "memory text", "names C:\\app\\s.png (null)"}, "C:\\app\\s.png not shown: "},
      {"empty image", true, true, "", 0, {"init loaded=2 created=0", "memory ", "names C:\\app\\s.png (null)"},
       "C:\\app\\s.png not shown: "},
  };
  for (const auto& c : cases) {
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    gCalls.clear();
    gLoadResult = c.loadResult;
    if (c.library) InstallSplashLibrary(c.names);
    if (c.content != nullptr) fake::PutFile("C:\\app\\s.png", c.content);
    gConfig.SplashImage = "s.png";
    Debug();
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << c.name;
    EXPECT_EQ(gCalls, c.calls) << c.name;
    EXPECT_NE(Err().find(std::string("corvid: splash screen: ") + c.line), std::string::npos) << c.name << Err();
    EXPECT_EQ(fakevm::Get().createCalls, 1) << c.name;
    // Without CORVID_DEBUG the same run says nothing.
    testing::ResetLauncherState();
    fakevm::InstallLibrary(kPrivateRuntime);
    if (c.library) InstallSplashLibrary(c.names);
    if (c.content != nullptr) fake::PutFile("C:\\app\\s.png", c.content);
    gConfig.SplashImage = "s.png";
    ASSERT_TRUE(CreateJavaVm(testing::RunDifferences())) << c.name;
    EXPECT_EQ(Err(), "") << c.name;
  }
}

// One byte above the bound is enough: the image is not loaded, while the library is still
// initialised and given the name.
TEST_F(SplashScreen, AnImageLargerThanTheBoundIsNotHandedOver) {
  InstallSplashLibrary();
  fake::PutFile("C:\\app\\big.png", std::string(kMaxSplashImageBytes + 1, 'x'));
  Debug();
  ShowSplashScreen("C:\\app\\big.png", kPrivateRuntime);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init loaded=1 created=0", "names C:\\app\\big.png (null)"}));
  EXPECT_NE(Err().find("big.png is larger than"), std::string::npos) << Err();
}

TEST_F(SplashScreen, TheServiceShowsNone) {
  InstallSplashLibrary();
  fake::PutFile("C:\\app\\splash.png", kPng);
  gRunMode = RunMode::Service;
  ShowSplashScreen("C:\\app\\splash.png", kPrivateRuntime);
  // Put back at once, since the mode is process-wide and later tests run as a console program.
  gRunMode = RunMode::Console;
  EXPECT_TRUE(gCalls.empty());
  // The mode is checked before anything is loaded, so not even the splash library is touched.
  EXPECT_TRUE(fake::JavaOs().loadedPaths.empty());
}

}  // namespace
}  // namespace corvid
