// The JNIEnv function table. The functions the launcher uses work on the
// class table; every other slot names itself and aborts, so an unexpected
// call fails loudly. Each function checks that its env belongs to the
// calling thread and that no exception is pending, as a checking VM would.
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "testvm.h"

namespace corvid::testvm {

namespace {

const char* const kEnvSlotNames[] = {
#include "jni_slot_names.inc"
    TESTVM_ENV_SLOT_NAMES};

constexpr std::size_t kEnvSlotCount = sizeof(JNINativeInterface_) / sizeof(void*);

template <std::size_t N>
void JNICALL UnexpectedEnvSlot() {
  const std::size_t known = sizeof(kEnvSlotNames) / sizeof(kEnvSlotNames[0]);
  const std::string name = N < known ? kEnvSlotNames[N] : "slot " + std::to_string(N);
  Misuse("unexpected call of JNIEnv function " + name + " (slot " + std::to_string(N) + ")");
}

template <std::size_t... I>
std::array<void*, sizeof...(I)> UnexpectedEnvSlots(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&UnexpectedEnvSlot<I>)...};
}

// The thread an env belongs to, after the checks every function makes.
Thread& Enter(JNIEnv* env, const char* function, bool allowPending = false) {
  if (env == nullptr) Misuse(std::string(function) + " called with a null JNIEnv");
  Thread* thread = reinterpret_cast<EnvBlock*>(env)->Owner;
  if (TheVm().Destroyed) Misuse(std::string(function) + " called after DestroyJavaVM");
  if (!thread->Attached) {
    Misuse(std::string(function) + " called with the JNIEnv of detached thread \"" + thread->Name + "\"");
  }
  if (thread->OsThreadId != GetCurrentThreadId()) {
    Misuse(std::string(function) + " called with the JNIEnv of thread \"" + thread->Name + "\" on another thread");
  }
  if (!allowPending && thread->Pending != nullptr) {
    Misuse(std::string(function) + " called with a pending " + thread->Pending->ClassName);
  }
  return *thread;
}

Object* AsObject(jobject object) { return reinterpret_cast<Object*>(object); }

Class* AsClass(jclass cls, const char* function) {
  Object* object = AsObject(cls);
  if (object == nullptr) Misuse(std::string(function) + " called with a null jclass");
  if (object->ObjectKind != Kind::ClassObject) Misuse(std::string(function) + " called with a jclass that is not a class");
  return static_cast<Class*>(object);
}

Method* AsMethod(jmethodID id, const char* function) {
  if (id == nullptr) Misuse(std::string(function) + " called with a null jmethodID");
  return reinterpret_cast<Method*>(id);
}

std::string DottedClassName(Object* object) {
  std::string name = object->ObjectClass != nullptr ? object->ObjectClass->Name : "java/lang/Object";
  for (char& c : name) c = c == '/' ? '.' : c;
  return name;
}

jmethodID FindMethod(Thread& thread, Class* cls, const char* name, const char* signature, bool isStatic) {
  if (name == nullptr || signature == nullptr) Misuse("method lookup with a null name or signature");
  const bool constructor = std::strcmp(name, "<init>") == 0;
  for (Class* c = cls; c != nullptr; c = c->Super) {
    for (Method* method : c->Methods) {
      if (method->IsStatic == isStatic && method->Name == name && method->Signature == signature) {
        return reinterpret_cast<jmethodID>(method);
      }
    }
    if (constructor) break;  // constructors are not inherited
  }
  Throw(thread, "java.lang.NoSuchMethodError", std::string(name) + signature);
  return nullptr;
}

// The arguments of a call in the caller's form, read by the signature.
std::vector<jvalue> ReadArguments(const Method& method, va_list args) {
  std::vector<jvalue> values;
  for (char type : method.ParameterTypes) {
    jvalue value;
    value.j = 0;
    switch (type) {
      case 'L': value.l = va_arg(args, jobject); break;
      case 'Z': value.z = static_cast<jboolean>(va_arg(args, int)); break;
      case 'B': value.b = static_cast<jbyte>(va_arg(args, int)); break;
      case 'C': value.c = static_cast<jchar>(va_arg(args, int)); break;
      case 'S': value.s = static_cast<jshort>(va_arg(args, int)); break;
      case 'I': value.i = va_arg(args, jint); break;
      case 'J': value.j = va_arg(args, jlong); break;
      case 'F': value.f = static_cast<jfloat>(va_arg(args, double)); break;
      case 'D': value.d = va_arg(args, double); break;
    }
    values.push_back(value);
  }
  return values;
}

std::vector<jvalue> ReadArguments(const Method& method, const jvalue* args) {
  if (args == nullptr && !method.ParameterTypes.empty()) Misuse("a call of " + method.Name + " with a null jvalue array");
  return std::vector<jvalue>(args, args + method.ParameterTypes.size());
}

jvalue Invoke(Thread& thread, Method& method, Class* receiver, Object* self, const std::vector<jvalue>& args) {
  Call call{thread, method, receiver, self, args};
  ++thread.CallDepth;
  jvalue result = method.Body(call);
  --thread.CallDepth;
  return result;
}

jvalue CallStatic(JNIEnv* env, jclass clsRef, jmethodID id, const char* function,
                  const std::vector<jvalue>* given, va_list* list) {
  Thread& thread = Enter(env, function);
  Class* cls = AsClass(clsRef, function);
  Method* method = AsMethod(id, function);
  if (!method->IsStatic) Misuse(std::string(function) + " called with the instance method " + method->Name);
  bool owned = false;
  for (Class* c = cls; c != nullptr; c = c->Super) owned = owned || c == method->Owner;
  if (!owned) Misuse(std::string(function) + ": " + method->Name + " is not a method of " + cls->Name);
  const std::vector<jvalue> args = given != nullptr ? *given : ReadArguments(*method, *list);
  return Invoke(thread, *method, cls, nullptr, args);
}

jobject Construct(JNIEnv* env, jclass clsRef, jmethodID id, const char* function,
                  const std::vector<jvalue>* given, va_list* list) {
  Thread& thread = Enter(env, function);
  Class* cls = AsClass(clsRef, function);
  Method* method = AsMethod(id, function);
  if (method->Name != "<init>" || method->Owner != cls) {
    Misuse(std::string(function) + " called with " + method->Name + " which is not a constructor of " + cls->Name);
  }
  const std::vector<jvalue> args = given != nullptr ? *given : ReadArguments(*method, *list);
  if (cls->IsAbstract) {
    Throw(thread, "java.lang.InstantiationException", cls->Name);
    return nullptr;
  }
  return Invoke(thread, *method, cls, nullptr, args).l;
}

// ---- the functions of the table --------------------------------------------

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  Thread& thread = Enter(env, "FindClass");
  if (name == nullptr) Misuse("FindClass called with a null name");
  return reinterpret_cast<jclass>(LookUpClass(thread, name));
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  return Enter(env, "ExceptionCheck", true).Pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

// Like printStackTrace on System.err; the exception is cleared as a side effect.
void JNICALL ExceptionDescribe(JNIEnv* env) {
  Thread& thread = Enter(env, "ExceptionDescribe", true);
  ThrowableObject* pending = thread.Pending;
  if (pending == nullptr) return;
  thread.Pending = nullptr;
  DescribeException(thread, pending);
}

void JNICALL ExceptionClear(JNIEnv* env) { Enter(env, "ExceptionClear", true).Pending = nullptr; }

// Objects live as long as the VM here, so local references need no frames;
// the calls are still checked to come from the env's own thread.
jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
  Enter(env, "PushLocalFrame");
  if (capacity < 0) Misuse("PushLocalFrame called with a negative capacity");
  return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
  Enter(env, "PopLocalFrame", true);
  return result;
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject) { Enter(env, "DeleteLocalRef", true); }

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  Thread& thread = Enter(env, "GetMethodID");
  return FindMethod(thread, AsClass(cls, "GetMethodID"), name, signature, false);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  Thread& thread = Enter(env, "GetStaticMethodID");
  return FindMethod(thread, AsClass(cls, "GetStaticMethodID"), name, signature, true);
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list args) {
  va_list copy;
  va_copy(copy, args);
  jobject result = Construct(env, cls, id, "NewObjectV", nullptr, &copy);
  va_end(copy);
  return result;
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID id, ...) {
  va_list args;
  va_start(args, id);
  jobject result = Construct(env, cls, id, "NewObject", nullptr, &args);
  va_end(args);
  return result;
}

jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
  const std::vector<jvalue> values = ReadArguments(*AsMethod(id, "NewObjectA"), args);
  return Construct(env, cls, id, "NewObjectA", &values, nullptr);
}

void JNICALL CallStaticVoidMethodV(JNIEnv* env, jclass cls, jmethodID id, va_list args) {
  va_list copy;
  va_copy(copy, args);
  CallStatic(env, cls, id, "CallStaticVoidMethodV", nullptr, &copy);
  va_end(copy);
}

void JNICALL CallStaticVoidMethod(JNIEnv* env, jclass cls, jmethodID id, ...) {
  va_list args;
  va_start(args, id);
  CallStatic(env, cls, id, "CallStaticVoidMethod", nullptr, &args);
  va_end(args);
}

void JNICALL CallStaticVoidMethodA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
  const std::vector<jvalue> values = ReadArguments(*AsMethod(id, "CallStaticVoidMethodA"), args);
  CallStatic(env, cls, id, "CallStaticVoidMethodA", &values, nullptr);
}

jobject JNICALL CallStaticObjectMethodV(JNIEnv* env, jclass cls, jmethodID id, va_list args) {
  va_list copy;
  va_copy(copy, args);
  jobject result = CallStatic(env, cls, id, "CallStaticObjectMethodV", nullptr, &copy).l;
  va_end(copy);
  return result;
}

jobject JNICALL CallStaticObjectMethod(JNIEnv* env, jclass cls, jmethodID id, ...) {
  va_list args;
  va_start(args, id);
  jobject result = CallStatic(env, cls, id, "CallStaticObjectMethod", nullptr, &args).l;
  va_end(args);
  return result;
}

jobject JNICALL CallStaticObjectMethodA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
  const std::vector<jvalue> values = ReadArguments(*AsMethod(id, "CallStaticObjectMethodA"), args);
  return CallStatic(env, cls, id, "CallStaticObjectMethodA", &values, nullptr).l;
}

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
  Enter(env, "NewString");
  if (length < 0) Misuse("NewString called with a negative length");
  if (chars == nullptr && length > 0) Misuse("NewString called with null characters");
  std::u16string text;
  for (jsize i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(chars[i]));
  return reinterpret_cast<jstring>(MakeString(std::move(text)));
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* bytes) {
  Enter(env, "NewStringUTF");
  if (bytes == nullptr) return nullptr;
  return reinterpret_cast<jstring>(MakeString(FromModifiedUtf8(bytes)));
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) {
  Thread& thread = Enter(env, "NewObjectArray");
  Class* cls = AsClass(elementClass, "NewObjectArray");
  if (length < 0) {
    Throw(thread, "java.lang.NegativeArraySizeException", std::to_string(length));
    return nullptr;
  }
  Object* fill = AsObject(initial);
  if (fill != nullptr && !IsInstanceOf(fill, cls)) {
    Throw(thread, "java.lang.ArrayStoreException", DottedClassName(fill));
    return nullptr;
  }
  auto* array = new ArrayObject(cls, static_cast<std::size_t>(length));
  for (Object*& element : array->Elements) element = fill;
  return reinterpret_cast<jobjectArray>(array);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray arrayRef, jsize index, jobject value) {
  Thread& thread = Enter(env, "SetObjectArrayElement");
  Object* object = AsObject(arrayRef);
  if (object == nullptr || object->ObjectKind != Kind::Array) Misuse("SetObjectArrayElement on something not an array");
  auto* array = static_cast<ArrayObject*>(object);
  if (index < 0 || static_cast<std::size_t>(index) >= array->Elements.size()) {
    Throw(thread, "java.lang.ArrayIndexOutOfBoundsException",
          "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(array->Elements.size()));
    return;
  }
  Object* element = AsObject(value);
  if (element != nullptr && !IsInstanceOf(element, array->ElementClass)) {
    Throw(thread, "java.lang.ArrayStoreException", DottedClassName(element));
    return;
  }
  array->Elements[static_cast<std::size_t>(index)] = element;
}

JNINativeInterface_ BuildTable() {
  static_assert(sizeof(JNINativeInterface_) == kEnvSlotCount * sizeof(void*), "a table of pointers");
  const std::array<void*, kEnvSlotCount> stubs = UnexpectedEnvSlots(std::make_index_sequence<kEnvSlotCount>());
  JNINativeInterface_ table;
  std::memcpy(&table, stubs.data(), sizeof(table));
  table.FindClass = FindClass;
  table.ExceptionCheck = ExceptionCheck;
  table.ExceptionDescribe = ExceptionDescribe;
  table.ExceptionClear = ExceptionClear;
  table.PushLocalFrame = PushLocalFrame;
  table.PopLocalFrame = PopLocalFrame;
  table.DeleteLocalRef = DeleteLocalRef;
  table.GetMethodID = GetMethodID;
  table.GetStaticMethodID = GetStaticMethodID;
  table.NewObject = NewObject;
  table.NewObjectV = NewObjectV;
  table.NewObjectA = NewObjectA;
  table.CallStaticVoidMethod = CallStaticVoidMethod;
  table.CallStaticVoidMethodV = CallStaticVoidMethodV;
  table.CallStaticVoidMethodA = CallStaticVoidMethodA;
  table.CallStaticObjectMethod = CallStaticObjectMethod;
  table.CallStaticObjectMethodV = CallStaticObjectMethodV;
  table.CallStaticObjectMethodA = CallStaticObjectMethodA;
  table.NewString = NewString;
  table.NewStringUTF = NewStringUTF;
  table.NewObjectArray = NewObjectArray;
  table.SetObjectArrayElement = SetObjectArrayElement;
  return table;
}

}  // namespace

const JNINativeInterface_* EnvFunctions() {
  static const JNINativeInterface_ table = BuildTable();
  return &table;
}

}  // namespace corvid::testvm
