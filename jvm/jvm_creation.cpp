#include "jvm/jvm_creation.h"

#include <jni.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "formats/slots.h"
#include "jvm/class_data_cache.h"
#include "jvm/class_path.h"
#include "jvm/java_error.h"
#include "jvm/java_options.h"
#include "jvm/java_state.h"
#include "jvm/runtime_search.h"
#include "jvm/search_diagnosis.h"
#include "jvm/splash_screen.h"
#include "jvm/vm_option_texts.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/paths.h"
#include "os/platform.h"
#include "os/process.h"

namespace corvid {

namespace {

// The options in UTF-8, as the launcher holds them; the option records and
// their texts in the VM's encoding live until the process ends: the VM may
// keep pointers into them.
std::vector<std::string> gOptionTexts;
VmOptionTexts gVmTexts;
std::vector<JavaVMOption> gOptions;
// The -splash: the options asked for, which the java command takes itself.
std::optional<std::string> gSplashOption;

// The directory that the late change will make current, when one is due
// and it is not the current one. The VM fixes user.dir for java.io.File and
// NIO when it is created, so it must be told this directory beforehand.
bool LateDirectoryTarget(std::string& target) {
  if (gConfig.EarlyWorkingDirectory) return false;
  std::string directory;
  if (gConfig.UseStartDirectory) {
    directory = gConfig.StartDirectory;
  } else if (!gConfig.WorkingDirectory.empty()) {
    directory = gConfig.WorkingDirectory;
  } else {
    return false;
  }
  std::string absolute;
  std::string current;
  if (!os::MakeAbsolutePath(directory, absolute) || !os::ReadCurrentDirectory(current)) return false;
  os::TrimTrailingSeparators(absolute);
  os::TrimTrailingSeparators(current);
  if (absolute == current) return false;
  target = absolute;
  return true;
}

std::string WithReason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + "\n\nReason: " + reason;
}

// The steps of CreateJavaVm, in their order; each is false after reporting.

bool CheckPlatform() {
  std::uint32_t platformId = 0;
  if (!os::ReadPlatformId(platformId)) {
    ReportInternalError(rc::kOsVersion);
    return false;
  }
  gJava.NonNtPlatform = platformId != os::kPlatformWin32Nt;
  return true;
}

bool FindRuntime(FoundRuntime& runtime) {
  if (!FindJavaRuntime(runtime)) {
    const std::string hint = NoRuntimeHint();
    if (hint.empty()) {
      ReportError(gConfig.MsgNoJre);
    } else {
      // A long message is cut before the hint, so the hint is always its last line.
      const std::string message = FormatMessageText(gConfig.MsgNoJre, nullptr, kReportMessageBytes - hint.size() - 1);
      ReportError("%s", (message + "\n" + hint).c_str());
    }
    DiagnoseOrderTried(gConfig.JvmSearchOrder);
    return false;
  }
  return true;
}

// The runtime library and its two entry points.
bool LoadRuntime(const FoundRuntime& runtime) {
  std::string reason;
  gJava.JvmLibrary = os::LoadDynamicLibrary(runtime.Library, reason);
  if (gJava.JvmLibrary == nullptr) {
    ReportError("%s", WithReason(FormatMessageText(gConfig.MsgLoadJvm, runtime.Library.c_str()), reason).c_str());
    return false;
  }

  void* create = os::FindLibrarySymbol(gJava.JvmLibrary, "JNI_CreateJavaVM");
  void* defaults = os::FindLibrarySymbol(gJava.JvmLibrary, "JNI_GetDefaultJavaVMInitArgs");
  if (create == nullptr || defaults == nullptr) {
    ReportError(gConfig.MsgNoJniInterfaces, runtime.Library.c_str());
    return false;
  }
  gJava.CreateEntry = reinterpret_cast<CreateJavaVmEntry>(create);
  return true;
}

// The module path's entries, from its option (the cache keys on them).
std::vector<std::string> ModulePathEntries(const std::vector<std::string>& options) {
  std::vector<std::string> entries;
  for (const std::string& option : options) {
    if (option.rfind("--module-path=", 0) != 0) continue;
    entries.clear();
    const std::string value = option.substr(14);
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(os::ClassPathSeparator(), start);
      if (end == std::string::npos) end = value.size();
      if (end > start) entries.push_back(value.substr(start, end - start));
      start = end + 1;
    }
  }
  return entries;
}

// When the VM ends the process itself (System.exit, a signal), its exit
// may bypass this executable's exit handlers; the hook tells the cache the
// start ended normally, and the VM's exit goes on.
void JNICALL ClassDataCacheExitHook(jint) { EndClassDataCacheStart(); }

// The option records in gOptions: the JvmOptions words translated (made
// absolute, and user.dir, when the directory changes late), the class path
// joined from its entries, the cache's, the command and the hooks.
bool BuildVmOptions(const ServiceDifferences& differences, const FoundRuntime& runtime,
                    const ExtractionResult& extraction) {
  std::string lateDirectory;
  const bool lateChange = LateDirectoryTarget(lateDirectory);
  std::vector<std::string> configuredClassPath;
  if (!BuildClassPathEntries(gConfig.ClassPath, extraction.ClassPath, lateChange, runtime.Home,
                             configuredClassPath)) {
    return false;
  }
  // As java 9 and later put JDK_JAVA_OPTIONS before their command line's
  // options, which JvmOptions stand for.
  std::vector<std::string> words;
  if (RuntimeFeatureVersion(runtime) >= 9 && !ReadJdkJavaOptions(words)) return false;
  const std::vector<std::string> configured = SplitJvmOptions(gConfig.JvmOptions, runtime.Home);
  words.insert(words.end(), configured.begin(), configured.end());
  PreparedVmOptions prepared;
  if (!PrepareVmOptions(words, configuredClassPath, lateChange, runtime.Home, prepared)) return false;
  gSplashOption = prepared.splashImage;
  gOptionTexts.clear();
  for (const std::string& text : prepared.options) {
    // An empty option (a reference to nothing, a doubled space) is one the
    // VM refuses; it asks for nothing, so it is not passed.
    if (text.empty()) continue;
    // The VM resolves these while it is created, in this folder, but with
    // user.dir already naming the late directory.
    gOptionTexts.push_back(lateChange ? WithAbsoluteCreationPath(text) : text);
  }
  std::vector<std::string> classPath;
  if (prepared.classPath) {
    for (const std::string& entry : *prepared.classPath) {
      if (!entry.empty()) classPath.push_back(entry);
    }
  }
  // The cache reads the options as they are so far (no class path among
  // them); its log settings go ahead of them, the rest behind them, and the
  // class path it archives takes the configured one's place.
  const CacheOptions cache = PlanClassDataCache(classPath, ModulePathEntries(gOptionTexts), gOptionTexts,
                                                CacheRuntime{runtime.Library, RuntimeFeatureVersion(runtime)});
  gOptionTexts.insert(gOptionTexts.begin(), cache.before.begin(), cache.before.end());
  if (prepared.classPath) {
    std::string option;
    const bool archived = !cache.after.empty();
    if (!JoinClassPathOption(archived ? cache.classPath : *prepared.classPath, option)) return false;
    gOptionTexts.push_back(option);
  }
  if (!prepared.mainModuleOption.empty()) gOptionTexts.push_back(prepared.mainModuleOption);
  if (lateChange) gOptionTexts.push_back("-Duser.dir=" + lateDirectory);
  gOptionTexts.insert(gOptionTexts.end(), cache.after.begin(), cache.after.end());
  // Names the application to jps, jcmd and JFR, which read it as the VM
  // starts. sun.java.launcher stays unset: HotSpot takes any value as the
  // java command's own thread layout and then skips its stack set-up of the
  // primordial thread, on which this launcher creates the VM.
  if (!prepared.javaCommand.empty()) gOptionTexts.push_back(prepared.javaCommand);
  gVmTexts = ToVmOptionTexts(gOptionTexts);
  gOptions.clear();
  gOptions.reserve(gVmTexts.options.size() + differences.HookOptions.size());
  for (std::string& text : gVmTexts.options) gOptions.push_back(JavaVMOption{&text[0], nullptr});
  std::vector<std::string> hooks;
  for (const HookOption& hook : differences.HookOptions) {
    gOptions.push_back(JavaVMOption{const_cast<char*>(hook.optionString), hook.extraInfo});
    hooks.emplace_back(hook.optionString);
  }
  // An exit hook of the caller's ends the process through its exit, which
  // runs the cache's handler.
  if (std::find(hooks.begin(), hooks.end(), "exit") == hooks.end() && ClassDataCacheMapped()) {
    gOptions.push_back(JavaVMOption{const_cast<char*>("exit"), reinterpret_cast<void*>(&ClassDataCacheExitHook)});
    hooks.emplace_back("exit");
  }
  DiagnoseVmOptions(gOptionTexts, hooks);
  return true;
}

// As java shows it: once the VM library is loaded (the splash library links
// against it) and the options are known, before the VM is created.
bool ShowSplash(const FoundRuntime& runtime, const ExtractionResult& extraction) {
  ShowSplashScreen(ChooseSplashImage(gOptionTexts, gSplashOption, runtime.Home, extraction.Files), runtime.Library);
  return true;
}

bool CreateVm(const ServiceDifferences& differences, const FoundRuntime& runtime) {
  JavaVMInitArgs initArgs {};
  initArgs.version = JNI_VERSION_1_2;
  initArgs.nOptions = static_cast<jint>(gOptions.size());
  initArgs.options = gOptions.empty() ? nullptr : gOptions.data();
  initArgs.ignoreUnrecognized = JNI_FALSE;

  JNIEnv* env = nullptr;
  const jint result = gJava.CreateEntry(&gJava.Vm, reinterpret_cast<void**>(&env), &initArgs);
  if (result != 0) {
    gJava.Vm = nullptr;
    CloseSplashScreen();
    ReportJavaError(differences, gConfig.MsgCreateJvm, runtime.Library.c_str());
    return false;
  }
  gJava.Env = env;
  // Before any Java code of the application runs, as a -D option would be.
  if (!SetLateProperties(env, gVmTexts.lateProperties)) {
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
    ReportJavaError(differences, gConfig.MsgInvoke, "setProperty");
    return false;
  }
  return true;
}

}  // namespace

bool ChangeWorkingDirectory(bool early) {
  std::string directory;
  if (early || !gConfig.UseStartDirectory) {
    if (gConfig.WorkingDirectory.empty()) return true;
    directory = gConfig.WorkingDirectory;
  } else {
    directory = gConfig.StartDirectory;
  }
  if (!os::ChangeCurrentDirectory(directory)) {
    ReportInternalError(gConfig.MsgAccessError, directory.c_str());
    return false;
  }
  return true;
}

bool CreateJavaVm(const ServiceDifferences& differences, const ExtractionResult& extraction) {
  if (!CheckPlatform()) return false;
  if (differences.PrepareProcess != nullptr) differences.PrepareProcess();
  if (gConfig.EarlyWorkingDirectory && !ChangeWorkingDirectory(true)) return false;
  FoundRuntime runtime;
  return FindRuntime(runtime) && LoadRuntime(runtime) && BuildVmOptions(differences, runtime, extraction) &&
         ShowSplash(runtime, extraction) && CreateVm(differences, runtime);
}

void UnloadJavaVm() {
  if (gJava.Vm != nullptr) {
    gJava.Vm->DetachCurrentThread();
    gJava.Vm->DestroyJavaVM();
  }
  os::FreeDynamicLibrary(gJava.JvmLibrary);
  gJava.Vm = nullptr;
  gJava.Env = nullptr;
  gJava.JvmLibrary = nullptr;
}

}  // namespace corvid
