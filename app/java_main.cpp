#include "app/java_main.h"

#include "app/jni_support.h"
#include "base/config.h"
#include "base/report.h"
#include "jvm/java_state.h"
#include "jvm/jvm_creation.h"

namespace corvid {

namespace {

constexpr const char* kHelperClass = "sun/launcher/LauncherHelper";

}  // namespace

jclass LoadMainClassAsJava(JNIEnv* env, const MainTarget& target, const ServiceDifferences& differences) {
  // A global reference: a stop call runs main again on its own thread.
  if (gJava.HelperLoadedMain != nullptr) return gJava.HelperLoadedMain;
  // A runtime without the helper (not a JDK, or one before Java 9 for a
  // module) can't load the target as java would; a plain class load would
  // skip the manifest's attributes, so the run stops here.
  jclass helper = CheckResult(env, env->FindClass(kHelperClass), {gConfig.MsgFindClass, kHelperClass, &differences});
  if (helper == nullptr) return nullptr;
  jmethodID load =
      CheckResult(env, env->GetStaticMethodID(helper, "checkAndLoadMain", "(ZILjava/lang/String;)Ljava/lang/Class;"),
                  {gConfig.MsgFindMethod, "sun/launcher/LauncherHelper.checkAndLoadMain", &differences});
  if (load == nullptr) return nullptr;
  jstring what = CheckResult(env, NewJavaString(env, target.what), {gConfig.MsgNewObject, "java/lang/String"});
  if (what == nullptr) return nullptr;
  const jint mode = target.kind == MainKind::Jar ? kLaunchModeJar : kLaunchModeModule;
  // Messages to standard error, as the java command asks for them.
  jobject loaded = CheckResult(env, env->CallStaticObjectMethod(helper, load, JNI_TRUE, mode, what),
                               {gConfig.MsgFindClass, target.what.c_str(), &differences});
  if (loaded == nullptr) return nullptr;
  gJava.HelperLoadedMain = static_cast<jclass>(env->NewGlobalRef(loaded));
  return gJava.HelperLoadedMain;
}

}  // namespace corvid
