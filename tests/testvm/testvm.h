// The test VM: a small stand-in for a Java runtime's jvm.dll that the Wine
// level loads in place of a real VM. It implements the invocation API and the
// JNIEnv functions the launcher calls over a real (tiny) class table, records
// what it was given, and plays scripted applications. A test double: it may
// use Win32 directly and shares no header with the launcher.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvid::testvm {

// The hook types exactly as a VM declares them for its "vfprintf", "exit"
// and "abort" options.
using VfprintfHookFn = jint(JNICALL*)(FILE*, const char*, va_list);
using ExitHookFn = void(JNICALL*)(jint);
using AbortHookFn = void(JNICALL*)(void);

class Lock {
 public:
  Lock() { InitializeCriticalSection(&Section); }
  ~Lock() { DeleteCriticalSection(&Section); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Enter() { EnterCriticalSection(&Section); }
  void Leave() { LeaveCriticalSection(&Section); }
  CRITICAL_SECTION* Native() { return &Section; }

 private:
  CRITICAL_SECTION Section;
};

class Guard {
 public:
  explicit Guard(Lock& lock) : Held(lock) { Held.Enter(); }
  ~Guard() { Held.Leave(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Lock& Held;
};

// ---- objects ---------------------------------------------------------------

struct Class;
struct Thread;

enum class Kind { ClassObject, String, Array, FileStream, PrintStream, Throwable };

struct Object {
  explicit Object(Kind kind, Class* cls);
  virtual ~Object() = default;
  Kind ObjectKind;
  Class* ObjectClass;
  int Id;  // shown in the record so tests can tell shared objects apart
};

struct StringObject : Object {
  explicit StringObject(std::u16string text);
  std::u16string Text;
};

struct ArrayObject : Object {
  ArrayObject(Class* elementClass, std::size_t length);
  Class* ElementClass;
  std::vector<Object*> Elements;
};

// A java.io.FileOutputStream: an open file (or a standard handle).
struct FileStreamObject : Object {
  FileStreamObject(HANDLE handle, std::u16string path);
  HANDLE Handle;
  std::u16string Path;
};

// A java.io.PrintStream over another output stream (a file stream or a print stream).
struct PrintStreamObject : Object {
  explicit PrintStreamObject(Object* target);
  Object* Target;
};

struct ThrowableObject : Object {
  ThrowableObject(std::string className, std::string message, std::vector<std::string> trace);
  std::string ClassName;  // dotted, as Java prints it
  std::string Message;    // UTF-8; empty for none
  std::vector<std::string> Trace;  // further lines ("\tat ...", "Caused by: ...")
};

// ---- classes and methods ---------------------------------------------------

struct Script;

// The arguments of one method call, already taken from the caller's form
// (variadic, va_list or jvalue array) according to the signature.
struct Call {
  Thread& Caller;
  struct Method& Target;
  Class* Receiver;   // the class a static method was called on
  Object* Self;      // the object of an instance method or constructor
  const std::vector<jvalue>& Args;
};

using MethodBody = jvalue (*)(Call& call);

struct Method {
  Class* Owner = nullptr;
  std::string Name;
  std::string Signature;
  bool IsStatic = false;
  std::vector<char> ParameterTypes;  // 'L' for objects and arrays, else the primitive letter
  char ResultType = 'V';
  MethodBody Body = nullptr;
};

enum class Application { None, Hello, Idle, Scripted };

struct Class : Object {
  Class(std::string name, Class* super);
  std::string Name;  // slash form
  Class* Super;
  bool IsAbstract = false;
  std::vector<Method*> Methods;
  Application App = Application::None;
  Script* AppScript = nullptr;
  // Calls of main so far: the first is the application's own, later ones are stop calls.
  int MainCalls = 0;
  HANDLE StopEvent = nullptr;  // manual reset; set when a stop call has run
  volatile LONG HandlerCalls = 0;  // calls of the script's instance handlers so far
};

// ---- threads ---------------------------------------------------------------

// JNIEnv_ first, so an env pointer leads back to its thread.
struct EnvBlock {
  JNIEnv_ Env;
  Thread* Owner;
};

struct Thread {
  EnvBlock Block;
  DWORD OsThreadId = 0;
  std::string Name;
  bool Attached = false;
  bool IsDaemon = false;
  int CallDepth = 0;  // Java frames on this thread: a thread inside a call can't detach
  ThrowableObject* Pending = nullptr;
};

// ---- the VM ----------------------------------------------------------------

struct Vm {
  Lock StateLock;          // classes, threads, properties
  CONDITION_VARIABLE ThreadsChanged;
  Lock OutputLock;         // keeps each write and each record line whole
  bool Created = false;
  bool Destroyed = false;
  std::wstring RecordPath;  // full path of the record file
  VfprintfHookFn VfprintfHook = nullptr;
  ExitHookFn ExitHook = nullptr;
  AbortHookFn AbortHook = nullptr;
  std::map<std::string, Class*> Classes;
  std::map<std::u16string, std::u16string> Properties;
  std::vector<Thread*> Threads;  // attached threads, script threads included
  PrintStreamObject* Out = nullptr;
  PrintStreamObject* Err = nullptr;
  int NextObjectId = 1;
  int NextThreadNumber = 0;
  // Shutdown hooks of the scripts, run once by DestroyJavaVM or System.exit.
  std::vector<std::string> ShutdownHooks;
  bool ShutdownStarted = false;
  // The launcher's watchdog thread: its calls so far, and whether a script
  // has suspended it.
  int WatchdogProbes = 0;
  bool WatchdogSuspended = false;
};

Vm& TheVm();
JavaVM* TheJavaVm();

// ---- text ------------------------------------------------------------------

std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);
// Modified UTF-8 as NewStringUTF takes it; a byte that starts no valid
// sequence stands for itself (the Latin-1 character), as HotSpot reads it.
std::u16string FromModifiedUtf8(const char* bytes);
std::u16string FromAnsi(const std::string& text);
std::u16string Utf16(const char* ascii);
std::wstring AsWide(const std::u16string& text);
// The full path (from the current directory), in the extended form (\\?\) once it is long, as Java's
// file streams open it.
std::wstring ExtendedPath(const std::u16string& path);

// ---- services shared by the parts ------------------------------------------

// Appends one line to the record file.
void RecordLine(const std::string& line);
// Prints a misuse of the JNI by the caller and aborts the process.
[[noreturn]] void Misuse(const std::string& what);

const JNINativeInterface_* EnvFunctions();
Thread* CurrentThread();  // null when this thread is not attached
Thread* NewThreadRecord(const std::string& name, bool attach);
void RemoveThreadRecord(Thread* thread);
std::string NextThreadName();

Class* LookUpClass(Thread& thread, const char* name);  // null with a pending exception
Class* BuiltInClass(const char* name);                 // for the built-in table only
bool IsInstanceOf(Object* object, Class* cls);
void Throw(Thread& thread, const char* className, const std::string& message,
           std::vector<std::string> trace = {});
void DescribeException(Thread& thread, ThrowableObject* throwable);

StringObject* MakeString(std::u16string text);
// "#id path" of a stream for the record: the id shows a stream shared by setOut and setErr.
std::string DescribeStream(Object* stream);
void PrintText(Object* stream, const std::string& utf8);
void PrintLine(Object* stream, const std::string& utf8);

// The hooks, called so that one not declared JNICALL is reported (hook_call.cpp).
jint CallVfprintfHook(VfprintfHookFn hook, FILE* stream, const char* format, va_list args);
void CallExitHook(ExitHookFn hook, jint code);
void CallAbortHook(AbortHookFn hook);

// Records "hook TEXT" for each registered shutdown hook, the first time only.
void RunShutdownHooks();
void SystemExit(jint code);
void RunVfprintf(const char* format, ...);
void RunAbort();

// A method of a class; false when the signature can't be parsed.
bool AddMethod(Class* cls, const char* name, const char* signature, bool isStatic, MethodBody body);
Class* AddClass(const char* name, Class* super);
void CreateLibraryClasses();  // classes.cpp

// Applications: the built-in ones and scripts (applications.cpp).
void CreateApplicationClasses();
// A class that is not in the table yet: a script found by its name, else
// null with NoClassDefFoundError (or ClassFormatError) pending.
Class* LoadScriptClass(Thread& thread, const std::string& name);

}  // namespace corvid::testvm
