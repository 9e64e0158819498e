#include "jvm/jvm.h"

#include <jni.h>

#include <string>
#include <vector>

#include "app/java_error.h"
#include "app/service_side.h"
#include "jvm/class_data_cache.h"
#include "jvm/class_path.h"
#include "jvm/java_state.h"
#include "jvm/runtime_search.h"
#include "jvm/search_diagnosis.h"
#include "jvm/text.h"
#include "launcher/config.h"
#include "launcher/report.h"
#include "launcher/slots.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/platform.h"
#include "os/process.h"

namespace corvid {

namespace {

// The option records and their texts live until the process ends: the VM
// may keep pointers into them.
std::vector<std::string> gOptionTexts;
std::vector<JavaVMOption> gOptions;

void TrimTrailingSeparator(std::string& path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
}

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
  TrimTrailingSeparator(absolute);
  TrimTrailingSeparator(current);
  if (absolute == current) return false;
  target = absolute;
  return true;
}

std::string WithReason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + "\n\nReason: " + reason;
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

bool CreateJavaVm() {
  std::uint32_t platformId = 0;
  if (!os::ReadPlatformId(platformId)) {
    ReportInternalError(rc::kOsVersion);
    return false;
  }
  gJava.NonNtPlatform = platformId != os::kPlatformWin32Nt;

  const bool service = gRunMode.load() == RunMode::Service;
  if (service) PrepareServiceProcess();

  if (gConfig.EarlyWorkingDirectory && !ChangeWorkingDirectory(true)) return false;

  std::string found;
  if (!FindJavaRuntime(found)) {
    ReportError(gConfig.MsgNoJre);
    DiagnoseOrderTried(gConfig.JvmSearchOrder);
    return false;
  }
  gConfig.JvmPath = found;

  std::string reason;
  gJava.JvmLibrary = os::LoadDynamicLibrary(gConfig.JvmPath, reason);
  if (gJava.JvmLibrary == nullptr) {
    ReportError("%s", WithReason(FormatMessageText(gConfig.MsgLoadJvm, gConfig.JvmPath.c_str()), reason).c_str());
    return false;
  }

  void* create = os::FindLibrarySymbol(gJava.JvmLibrary, "JNI_CreateJavaVM");
  void* defaults = os::FindLibrarySymbol(gJava.JvmLibrary, "JNI_GetDefaultJavaVMInitArgs");
  if (create == nullptr || defaults == nullptr) {
    ReportError(gConfig.MsgNoJniInterfaces, gConfig.JvmPath.c_str());
    return false;
  }
  gJava.CreateEntry = reinterpret_cast<CreateJavaVmEntry>(create);
  gJava.DefaultArgsEntry = reinterpret_cast<DefaultInitArgsEntry>(defaults);

  std::string lateDirectory;
  const bool lateChange = LateDirectoryTarget(lateDirectory);
  if (!BuildClassPathOption(lateChange)) return false;

  const ArgList split = SplitArguments(gConfig.JvmOptions.c_str());
  gOptionTexts.clear();
  for (const std::string& text : split.args) {
    // An empty option (a reference to nothing, a doubled space) is one the
    // VM refuses; it asks for nothing, so it is not passed.
    if (text.empty()) continue;
    // The VM resolves these while it is created, in this folder, but with
    // user.dir already naming the late directory.
    gOptionTexts.push_back(lateChange ? WithAbsoluteCreationPath(text) : text);
  }
  if (lateChange) gOptionTexts.push_back("-Duser.dir=" + lateDirectory);
  AddClassDataCacheOptions(gOptionTexts, gConfig.JvmPath);
  gOptions.clear();
  gOptions.reserve(gOptionTexts.size() + 3);
  for (std::string& text : gOptionTexts) gOptions.push_back(JavaVMOption{&text[0], nullptr});
  if (service) {
    for (const HookOption& hook : ServiceHookOptions()) {
      gOptions.push_back(JavaVMOption{const_cast<char*>(hook.optionString), hook.extraInfo});
    }
  }

  JavaVMInitArgs initArgs {};
  initArgs.version = JNI_VERSION_1_2;
  initArgs.nOptions = static_cast<jint>(gOptions.size());
  initArgs.options = gOptions.empty() ? nullptr : gOptions.data();
  initArgs.ignoreUnrecognized = JNI_FALSE;

  JNIEnv* env = nullptr;
  const jint result = gJava.CreateEntry(&gJava.Vm, reinterpret_cast<void**>(&env), &initArgs);
  if (result != 0) {
    gJava.Vm = nullptr;
    ReportJavaError(gConfig.MsgCreateJvm, gConfig.JvmPath.c_str());
    return false;
  }
  gJava.Env = env;
  return true;
}

void UnloadJavaVm() {
  if (gJava.Vm != nullptr) {
    gJava.Vm->DetachCurrentThread();
    gJava.Vm->DestroyJavaVM();
    FinishClassDataCache();
  }
  os::FreeDynamicLibrary(gJava.JvmLibrary);
  gJava.Vm = nullptr;
  gJava.Env = nullptr;
  gJava.JvmLibrary = nullptr;
}

}  // namespace corvid
