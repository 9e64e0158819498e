// A fake Java VM for unit tests: the JNI invocation and environment
// functions the launcher calls, over a small object model that records
// every call. fake::Reset() resets it too.
#pragma once

#include <jni.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakevm {

struct Object {
  enum class Kind { Class, String, Array, FileStream, PrintStream };
  Kind kind;
  std::string name;      // class name, or the UTF-8 form of a string
  std::u16string wide;   // a string's UTF-16 units
  std::vector<Object*> elements;
  Object* target = nullptr;  // a print stream's file stream
  std::string path;          // a file stream's file
};

struct Option {
  std::string text;
  void* extraInfo;
};

struct State {
  // What exists in the VM.
  std::set<std::string> classes = {"java/lang/System", "java/lang/String", "java/io/FileOutputStream",
                                   "java/io/PrintStream", "app/Main", "sun/launcher/LauncherHelper"};
  // "class.method" pairs that GetMethodID/GetStaticMethodID don't find.
  std::set<std::string> missingMethods;
  // File stream paths whose constructor throws.
  std::set<std::string> unopenableFiles;
  // A string with this UTF-8 text fails to be made.
  std::string failingString = "\x01never";
  bool arrayFails = false;
  bool storeThrows = false;
  bool mainThrows = false;
  // The class sun/launcher/LauncherHelper.checkAndLoadMain returns; empty:
  // it fails (as after its message, when it doesn't end the process).
  std::string helperLoads = "app/Main";
  jint createResult = 0;
  jint attachResult = 0;
  // Runs inside DestroyJavaVM, where the VM would finish the application's
  // threads and run its shutdown hooks.
  std::function<void()> duringDestroy;

  // What happened.
  std::vector<std::string> calls;
  int createCalls = 0;
  jint createVersion = 0;
  jboolean ignoreUnrecognized = JNI_TRUE;
  std::vector<Option> options;
  int mainCalls = 0;
  std::vector<std::u16string> mainArguments;
  bool mainArrayWasNull = false;
  std::vector<std::pair<std::string, std::u16string>> properties;  // in order set
  Object* out = nullptr;
  Object* err = nullptr;
  std::vector<Object*> fileStreams;
  // The arguments of each checkAndLoadMain call: "printToStderr mode what".
  std::vector<std::string> helperCalls;
  int globalRefs = 0;
  bool pending = false;
  int describeCalls = 0;
  std::vector<jint> attachVersions;
  std::vector<std::string> attachNames;
  int detachCalls = 0;
  int destroyCalls = 0;
};

State& Get();

JavaVM* Vm();
JNIEnv* Env();

// A fake library at path whose two entry points create this VM; without
// defaultArgs it lacks JNI_GetDefaultJavaVMInitArgs.
void InstallLibrary(const std::string& path, bool defaultArgs = true);

// The UTF-16 value of the property key, or "<unset>".
std::u16string Property(const std::string& key);

}  // namespace fakevm
