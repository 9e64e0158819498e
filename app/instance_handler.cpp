#include "app/instance_handler.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/jni_support.h"
#include "base/config.h"
#include "base/report.h"
#include "formats/instance_request.h"
#include "jvm/java_state.h"
#include "jvm/search_diagnosis.h"
#include "os/error.h"
#include "os/instance_channel.h"
#include "os/threads.h"

namespace corvid {

namespace {

constexpr const char* kHandlerThreadName = "Corvid instance handler";
constexpr const char* kHandlerSignature = "([Ljava/lang/String;Ljava/lang/String;)V";

// Made once by the running instance and kept until the process ends: the
// threads that use them are never joined.
struct Requests {
  os::InstanceChannel channel;
  os::Lock lock;
  os::EventHandle queued = nullptr;
  std::deque<InstanceRequest> waiting;
  // Once the handler can't be called, later starts are refused, so that
  // they say an instance runs instead of handing it what is lost.
  bool broken = false;
  bool started = false;
};
Requests* gRequests = nullptr;

void Say(const std::string& text) { DiagnoseSearch("instance handler: " + text); }

std::string ReasonOf(os::ErrorCode code) {
  std::string reason = os::ErrorText(code, 256);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

void ReceiveRequests(void*) {
  Requests& r = *gRequests;
  std::string bytes;
  while (os::ReceiveInstanceRequest(r.channel.Get(), kMaxInstanceRequestBytes, bytes)) {
    InstanceRequest request;
    bool taken = DecodeInstanceRequest(bytes, request);
    if (taken) {
      os::LockGuard guard(r.lock);
      taken = !r.broken;
      if (taken) r.waiting.push_back(std::move(request));
    }
    if (taken) os::SignalEvent(r.queued);
    os::AnswerInstanceRequest(r.channel.Get(), taken);
  }
  Say("the channel failed: " + ReasonOf(os::LastError()));
}

void MarkBroken() {
  Requests& r = *gRequests;
  os::LockGuard guard(r.lock);
  r.broken = true;
  r.waiting.clear();
}

jobjectArray StringArray(JNIEnv* env, const std::vector<std::string>& texts) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) return nullptr;
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
  if (array == nullptr) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    jstring text = NewJavaString(env, texts[i]);
    if (text == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    env->DeleteLocalRef(text);
    if (env->ExceptionCheck()) return nullptr;
  }
  return array;
}

// The handler's class as FindClass finds it on an attached thread: through
// the system class loader, which loads the class path and the module path.
bool FindHandler(JNIEnv* env, jclass& handlerClass, jmethodID& method) {
  std::string className;
  std::string methodName;
  ParseInstanceHandler(gConfig.InstanceHandler, className, methodName);
  std::string internalName = className;
  for (char& c : internalName) {
    if (c == '.') c = '/';
  }
  handlerClass = env->FindClass(internalName.c_str());
  if (CheckJavaException(env) || handlerClass == nullptr) {
    ReportError(gConfig.MsgFindClass, className.c_str());
    return false;
  }
  method = env->GetStaticMethodID(handlerClass, methodName.c_str(), kHandlerSignature);
  if (CheckJavaException(env) || method == nullptr) {
    const std::string what = methodName + "(java/lang/String[], java/lang/String)";
    ReportError(gConfig.MsgFindMethod, what.c_str());
    return false;
  }
  return true;
}

void CallHandler(JNIEnv* env, jclass handlerClass, jmethodID method, const InstanceRequest& request) {
  // Each call's references go with it: the thread lives as long as the VM.
  if (env->PushLocalFrame(16) != 0) {
    CheckJavaException(env);
    return;
  }
  jobjectArray arguments = StringArray(env, request.arguments);
  jstring folder = arguments == nullptr ? nullptr : NewJavaString(env, request.workingFolder);
  if (folder != nullptr) env->CallStaticVoidMethod(handlerClass, method, arguments, folder);
  // What the handler threw goes to the application's standard error, as an
  // uncaught exception of a thread would; the next request still comes.
  CheckJavaException(env);
  env->PopLocalFrame(nullptr);
}

void HandleRequests(void*) {
  Requests& r = *gRequests;
  JavaVMAttachArgs args{};
  args.version = JNI_VERSION_1_2;
  args.name = const_cast<char*>(kHandlerThreadName);
  void* attached = nullptr;
  // A daemon: the VM's end doesn't wait for a thread that only waits.
  if (gJava.Vm == nullptr || gJava.Vm->AttachCurrentThreadAsDaemon(&attached, &args) != JNI_OK) {
    ReportError(gConfig.MsgAttachThread);
    MarkBroken();
    return;
  }
  JNIEnv* env = static_cast<JNIEnv*>(attached);
  jclass handlerClass = nullptr;
  jmethodID method = nullptr;
  if (!FindHandler(env, handlerClass, method)) {
    MarkBroken();
    return;
  }
  for (;;) {
    os::WaitForEvent(r.queued);
    for (;;) {
      InstanceRequest request;
      {
        os::LockGuard guard(r.lock);
        if (r.waiting.empty()) break;
        request = std::move(r.waiting.front());
        r.waiting.pop_front();
      }
      CallHandler(env, handlerClass, method, request);
    }
  }
}

}  // namespace

bool ParseInstanceHandler(const std::string& text, std::string& className, std::string& method) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
  className = text.substr(0, dot);
  method = text.substr(dot + 1);
  if (method.find_first_of("/;[<>() ") != std::string::npos) return false;
  if (className.find_first_of(";[ ") != std::string::npos || className.front() == '.' ||
      className.back() == '.' || className.find("..") != std::string::npos) {
    return false;
  }
  return true;
}

void OpenInstanceRequests() {
  if (gConfig.InstanceHandler.empty() || gRequests != nullptr) return;
  std::string className;
  std::string method;
  if (!ParseInstanceHandler(gConfig.InstanceHandler, className, method)) {
    ReportError(gConfig.MsgFindMethod, gConfig.InstanceHandler.c_str());
    return;
  }
  os::InstanceChannel channel = os::OpenInstanceChannel(gConfig.MainClass);
  if (!channel) {
    Say("no channel for later starts: " + ReasonOf(os::LastError()));
    return;
  }
  auto* requests = new Requests;
  requests->channel = std::move(channel);
  requests->queued = os::CreateAutoResetEvent();
  if (requests->queued == nullptr) {
    Say("no channel for later starts: " + ReasonOf(os::LastError()));
    delete requests;
    return;
  }
  gRequests = requests;
  if (!os::StartThread(ReceiveRequests, nullptr, nullptr)) {
    Say("no channel for later starts: " + ReasonOf(os::LastError()));
    return;
  }
  Say("later starts hand their arguments to " + gConfig.InstanceHandler);
}

void StartInstanceHandler() {
  if (gRequests == nullptr || gRequests->started) return;
  gRequests->started = true;
  if (!os::StartThread(HandleRequests, nullptr, nullptr)) {
    ReportLastError();
    MarkBroken();
  }
}

bool HandOverToRunningInstance(int count, const char* const* arguments) {
  if (gConfig.InstanceHandler.empty()) return false;
  InstanceRequest request;
  request.workingFolder = gConfig.StartDirectory;
  for (int i = 0; i < count; ++i) request.arguments.emplace_back(arguments[i]);
  std::string bytes;
  if (!EncodeInstanceRequest(request, bytes)) {
    Say("the arguments are more than the running instance takes");
    return false;
  }
  if (!os::SendInstanceRequest(gConfig.MainClass, bytes, kInstanceHandOverTimeoutMs)) {
    Say("the running instance didn't take the arguments: " + ReasonOf(os::LastError()));
    return false;
  }
  return true;
}

}  // namespace corvid
