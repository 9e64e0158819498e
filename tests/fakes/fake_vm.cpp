#include "tests/fakes/fake_vm.h"

#include <deque>

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_os.h"

namespace fakevm {

namespace {

State gState;
std::deque<Object> gObjects;
std::deque<std::pair<Object*, std::string>> gMethods;  // class, "name sig"

JNINativeInterface_ gTable{};
JNIInvokeInterface_ gInvoke{};
JNIEnv_ gEnv{};
JavaVM_ gVm{};

const fake::ResetHook gReset([] {
  gState = State();
  gObjects.clear();
  gMethods.clear();
});

Object* Make(Object::Kind kind, const std::string& name) {
  gObjects.push_back(Object{kind, name, {}, {}, nullptr, {}});
  return &gObjects.back();
}

std::string Narrow(const std::u16string& wide) {
  std::string out;
  for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

Object* O(jobject o) { return reinterpret_cast<Object*>(o); }
jobject J(Object* o) { return reinterpret_cast<jobject>(o); }

void Throw() { gState.pending = true; }

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  gState.calls.push_back(std::string("FindClass ") + name);
  if (gState.classes.count(name) == 0) {
    Throw();  // NoClassDefFoundError, as the real VM does
    return nullptr;
  }
  return reinterpret_cast<jclass>(Make(Object::Kind::Class, name));
}

jmethodID Lookup(jclass cls, const char* name, const char* sig, const char* what) {
  const std::string className = O(cls)->name;
  gState.calls.push_back(std::string(what) + " " + className + "." + name + " " + sig);
  if (gState.missingMethods.count(className + "." + name) != 0) {
    Throw();  // NoSuchMethodError
    return nullptr;
  }
  gMethods.emplace_back(O(cls), std::string(name));
  return reinterpret_cast<jmethodID>(&gMethods.back());
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  return Lookup(cls, name, sig, "GetMethodID");
}
jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  return Lookup(cls, name, sig, "GetStaticMethodID");
}

const std::pair<Object*, std::string>& M(jmethodID m) {
  return *reinterpret_cast<std::pair<Object*, std::string>*>(m);
}

jobject JNICALL NewObjectV(JNIEnv*, jclass cls, jmethodID, va_list args) {
  const std::string className = O(cls)->name;
  gState.calls.push_back("NewObject " + className);
  if (className == "java/io/FileOutputStream") {
    Object* name = O(va_arg(args, jobject));
    const jboolean append = static_cast<jboolean>(va_arg(args, int));
    const std::string path = name != nullptr ? name->name : "";
    gState.calls.back() += " " + path + (append ? " append" : " truncate");
    if (gState.unopenableFiles.count(path) != 0) {
      Throw();  // FileNotFoundException
      return nullptr;
    }
    Object* stream = Make(Object::Kind::FileStream, className);
    stream->path = path;
    gState.fileStreams.push_back(stream);
    return J(stream);
  }
  if (className == "java/io/PrintStream") {
    Object* stream = Make(Object::Kind::PrintStream, className);
    stream->target = O(va_arg(args, jobject));
    return J(stream);
  }
  return nullptr;
}

jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
  std::u16string wide(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
  gState.calls.push_back("NewString " + Narrow(wide));
  if (Narrow(wide) == gState.failingString) {
    Throw();  // OutOfMemoryError
    return nullptr;
  }
  Object* s = Make(Object::Kind::String, Narrow(wide));
  s->wide = wide;
  return reinterpret_cast<jstring>(s);
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  gState.calls.push_back(std::string("NewStringUTF ") + text);
  Object* s = Make(Object::Kind::String, text);
  s->wide = std::u16string(s->name.begin(), s->name.end());
  return reinterpret_cast<jstring>(s);
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass element, jobject initial) {
  gState.calls.push_back("NewObjectArray " + std::to_string(length) + " " + O(element)->name);
  if (gState.arrayFails) {
    Throw();
    return nullptr;
  }
  Object* array = Make(Object::Kind::Array, "[Ljava/lang/String;");
  array->elements.assign(static_cast<std::size_t>(length), O(initial));
  return reinterpret_cast<jobjectArray>(array);
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
  gState.calls.push_back("SetObjectArrayElement " + std::to_string(index));
  if (gState.storeThrows) {
    Throw();  // ArrayStoreException
    return;
  }
  O(array)->elements.at(static_cast<std::size_t>(index)) = O(value);
}

void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass cls, jmethodID method, va_list args) {
  const std::string& name = M(method).second;
  gState.calls.push_back("CallStaticVoidMethod " + O(cls)->name + "." + name);
  Object* arg = O(va_arg(args, jobject));
  if (name == "setOut") {
    gState.out = arg;
  } else if (name == "setErr") {
    gState.err = arg;
  } else if (name == "main") {
    ++gState.mainCalls;
    gState.mainArrayWasNull = arg == nullptr;
    gState.mainArguments.clear();
    if (arg != nullptr) {
      for (Object* e : arg->elements) gState.mainArguments.push_back(e != nullptr ? e->wide : u"<null>");
    }
    if (gState.mainThrows) Throw();
  }
}

jobject JNICALL CallStaticObjectMethodV(JNIEnv*, jclass cls, jmethodID method, va_list args) {
  const std::string& name = M(method).second;
  gState.calls.push_back("CallStaticObjectMethod " + O(cls)->name + "." + name);
  if (name == "setProperty") {
    Object* key = O(va_arg(args, jobject));
    Object* value = O(va_arg(args, jobject));
    gState.properties.emplace_back(key->name, value->wide);
  }
  if (name == "checkAndLoadMain") {
    const int printToStderr = va_arg(args, int);
    const jint mode = va_arg(args, jint);
    Object* what = O(va_arg(args, jobject));
    gState.helperCalls.push_back(std::to_string(printToStderr) + " " + std::to_string(mode) + " " +
                                 Narrow(what->wide));
    if (gState.helperLoads.empty()) {
      Throw();
      return nullptr;
    }
    return J(Make(Object::Kind::Class, gState.helperLoads));
  }
  return nullptr;
}

jobject JNICALL NewGlobalRef(JNIEnv*, jobject object) {
  gState.calls.push_back("NewGlobalRef");
  ++gState.globalRefs;
  return object;
}

jboolean JNICALL ExceptionCheck(JNIEnv*) { return gState.pending ? JNI_TRUE : JNI_FALSE; }
void JNICALL ExceptionDescribe(JNIEnv*) {
  gState.calls.push_back("ExceptionDescribe");
  ++gState.describeCalls;
}
void JNICALL ExceptionClear(JNIEnv*) { gState.pending = false; }

jint JNICALL DestroyJavaVM(JavaVM*) {
  gState.calls.push_back("DestroyJavaVM");
  ++gState.destroyCalls;
  if (gState.duringDestroy) gState.duringDestroy();
  return 0;
}
jint JNICALL AttachCurrentThread(JavaVM*, void** env, void* args) {
  auto* a = static_cast<JavaVMAttachArgs*>(args);
  gState.calls.push_back("AttachCurrentThread");
  gState.attachVersions.push_back(a != nullptr ? a->version : 0);
  gState.attachNames.push_back(a != nullptr && a->name != nullptr ? a->name : "");
  if (gState.attachResult != 0) return gState.attachResult;
  *env = &gEnv;
  return 0;
}
jint JNICALL DetachCurrentThread(JavaVM*) {
  gState.calls.push_back("DetachCurrentThread");
  ++gState.detachCalls;
  return 0;
}

jint JNICALL CreateJavaVm(JavaVM** vm, void** env, void* args) {
  auto* init = static_cast<JavaVMInitArgs*>(args);
  ++gState.createCalls;
  gState.createVersion = init->version;
  gState.ignoreUnrecognized = init->ignoreUnrecognized;
  gState.options.clear();
  for (jint i = 0; i < init->nOptions; ++i) {
    gState.options.push_back(Option{init->options[i].optionString, init->options[i].extraInfo});
  }
  if (gState.createResult != 0) return gState.createResult;
  *vm = &gVm;
  *env = &gEnv;
  return 0;
}

jint JNICALL DefaultInitArgs(void*) { return 0; }

struct Setup {
  Setup() {
    gTable.FindClass = FindClass;
    gTable.GetMethodID = GetMethodID;
    gTable.GetStaticMethodID = GetStaticMethodID;
    gTable.NewObjectV = NewObjectV;
    gTable.NewString = NewString;
    gTable.NewStringUTF = NewStringUTF;
    gTable.NewObjectArray = NewObjectArray;
    gTable.SetObjectArrayElement = SetObjectArrayElement;
    gTable.CallStaticVoidMethodV = CallStaticVoidMethodV;
    gTable.CallStaticObjectMethodV = CallStaticObjectMethodV;
    gTable.NewGlobalRef = NewGlobalRef;
    gTable.ExceptionCheck = ExceptionCheck;
    gTable.ExceptionDescribe = ExceptionDescribe;
    gTable.ExceptionClear = ExceptionClear;
    gEnv.functions = &gTable;
    gInvoke.DestroyJavaVM = DestroyJavaVM;
    gInvoke.AttachCurrentThread = AttachCurrentThread;
    gInvoke.DetachCurrentThread = DetachCurrentThread;
    gVm.functions = &gInvoke;
  }
} gSetup;

}  // namespace

State& Get() { return gState; }
JavaVM* Vm() { return &gVm; }
JNIEnv* Env() { return &gEnv; }

void InstallLibrary(const std::string& path, bool defaultArgs) {
  fake::Library library;
  library.symbols["JNI_CreateJavaVM"] = reinterpret_cast<void*>(&CreateJavaVm);
  if (defaultArgs) library.symbols["JNI_GetDefaultJavaVMInitArgs"] = reinterpret_cast<void*>(&DefaultInitArgs);
  fake::JavaOs().libraries[path] = library;
  fake::PutFile(path, "library");
}

std::u16string Property(const std::string& key) {
  std::u16string value = u"<unset>";
  for (const auto& [k, v] : gState.properties) {
    if (k == key) value = v;
  }
  return value;
}

}  // namespace fakevm
