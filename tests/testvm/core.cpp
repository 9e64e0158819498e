// The VM's shared state: objects, texts, the record file, threads,
// exceptions, stream output and the ways a VM ends its process.
#include <cstdlib>

#include "testvm.h"

namespace corvid::testvm {

namespace {

// Changed only through InterlockedIncrement, which returns the new value, so ids start at 1 and
// stay distinct when several threads create objects.
LONG gNextObjectId = 0;

// WriteFile may accept only part of the data, so the loop continues from the first unwritten byte.
// A call that succeeds with zero bytes written also ends it, since it would otherwise repeat
// forever. Callers are not told about lost output.
void WriteAll(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
    // A print stream swallows write failures (a closed pipe, a full disk).
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// The file stream at the end of a chain of print streams.
FileStreamObject* FinalStream(Object* stream) {
  // Each step moves to the stream that the print stream was built on. A null stream, or a chain
  // that ends in something other than a file stream, gives null, which callers treat as having
  // nowhere to write.
  while (stream != nullptr && stream->ObjectKind == Kind::PrintStream) {
    stream = static_cast<PrintStreamObject*>(stream)->Target;
  }
  if (stream == nullptr || stream->ObjectKind != Kind::FileStream) return nullptr;
  return static_cast<FileStreamObject*>(stream);
}

}  // namespace

Object::Object(Kind kind, Class* cls)
    : ObjectKind(kind), ObjectClass(cls), Id(static_cast<int>(InterlockedIncrement(&gNextObjectId))) {}

// BuiltInClass takes StateLock, so creating a String enters that lock; the stream, array and
// throwable constructors do the same.
StringObject::StringObject(std::u16string text)
    : Object(Kind::String, BuiltInClass("java/lang/String")), Text(std::move(text)) {}

// The object's own class is java/lang/Object, so IsInstanceOf does not recognise the element type;
// that is kept in ElementClass. All elements start as null.
ArrayObject::ArrayObject(Class* elementClass, std::size_t length)
    : Object(Kind::Array, BuiltInClass("java/lang/Object")), ElementClass(elementClass), Elements(length, nullptr) {}

FileStreamObject::FileStreamObject(HANDLE handle, std::u16string path)
    : Object(Kind::FileStream, BuiltInClass("java/io/FileOutputStream")), Handle(handle), Path(std::move(path)) {}

PrintStreamObject::PrintStreamObject(Object* target)
    : Object(Kind::PrintStream, BuiltInClass("java/io/PrintStream")), Target(target) {}

// The exception's class is kept as text, so a name such as java.lang.NullPointerException needs no
// entry in the class table. For IsInstanceOf the object is merely a java/lang/Object.
ThrowableObject::ThrowableObject(std::string className, std::string message, std::vector<std::string> trace)
    : Object(Kind::Throwable, BuiltInClass("java/lang/Object")),
      ClassName(std::move(className)),
      Message(std::move(message)),
      Trace(std::move(trace)) {}

// Unlike the other objects, a class starts with a null ObjectClass, since java/lang/Class may not
// exist yet; AddClass fills it in when it does.
Class::Class(std::string name, Class* super) : Object(Kind::ClassObject, nullptr), Name(std::move(name)), Super(super) {}

// The VM is created on first use, once even if several threads arrive together. It lives on the
// heap behind a pointer, so no static destructor takes it away while std::exit is running.
Vm& TheVm() {
  static Vm* vm = [] {
    auto* created = new Vm();
    InitializeConditionVariable(&created->ThreadsChanged);
    return created;
  }();
  return *vm;
}

// ---- text ------------------------------------------------------------------

std::wstring AsWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Gives a path that CreateFileW accepts beyond the usual length limit. The extended form turns off
// the system's own path processing, so the path has to be made absolute first. When that cannot be
// done, the path is returned as it came and opening it reports the error.
std::wstring ExtendedPath(const std::u16string& path) {
  const std::wstring wide = AsWide(path);
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // This first call returns the size with the terminating zero, while the second returns the
  // length without it. A length that reaches size means the result no longer fitted, for example
  // because the current directory changed in between.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  // MAX_PATH is 260, so paths of up to 247 characters keep their plain form.
  if (full.size() < MAX_PATH - 12) return full;
  // A network path swaps its two leading backslashes for the UNC prefix: "\\server\share\a"
  // becomes "\\?\UNC\server\share\a", while "C:\a" would become "\\?\C:\a".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The first conversion only measures and the second fills the buffer. Empty text returns early
// because the system call treats a length of zero as an error.
std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const std::wstring wide = AsWide(text);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The length is passed explicitly, so zero characters inside the text are kept and no terminator
// is counted in size. Empty input must return early here too, as a zero length is an error.
static std::u16string FromCodePage(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return std::u16string(wide.begin(), wide.end());
}

std::u16string FromUtf8(const std::string& text) { return FromCodePage(CP_UTF8, text); }
std::u16string FromAnsi(const std::string& text) { return FromCodePage(CP_ACP, text); }

// Widens byte by byte and does no decoding, so it suits ASCII only. The cast through unsigned char
// prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Utf16(const char* ascii) {
  std::u16string out;
  for (; *ascii != '\0'; ++ascii) out.push_back(static_cast<unsigned char>(*ascii));
  return out;
}

// Decodes the form JNI uses for strings. A zero character arrives as C0 80, so it survives while a
// plain zero byte ends the text. A character beyond U+FFFF arrives as two three-byte surrogates,
// and each becomes one UTF-16 unit. The checks read a later byte only after the one before it has
// matched, so they stop at the terminator.
std::u16string FromModifiedUtf8(const char* bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  while (*p != 0) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
      out.push_back(lead);
      p += 1;
    } else if ((lead & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      out.push_back(static_cast<char16_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else if ((lead & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      // The three bytes supply four, six and six bits: E2 82 AC gives 0x2000, 0x0080 and 0x002C,
      // together 0x20AC.
      out.push_back(static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
      p += 3;
    } else {
      // A byte that starts no valid sequence is kept as one unit and decoding resumes at the next
      // byte, so C3 followed by 'A' gives 0x00C3 and 0x0041.
      out.push_back(lead);
      p += 1;
    }
  }
  return out;
}

// ---- record and misuse -----------------------------------------------------

void RecordLine(const std::string& line) {
  Vm& vm = TheVm();
  Guard guard(vm.OutputLock);
  // Without a record path nothing is recorded, and callers need not check for that.
  if (vm.RecordPath.empty()) return;
  // The file is opened and closed for each line, so no handle stays open and earlier lines are
  // already written when the process aborts. Append access puts each line at the end even if
  // another process also writes there.
  HANDLE file = CreateFileW(vm.RecordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteAll(file, line + "\n");
  CloseHandle(file);
}

// Does not return, and callers such as StringArgument rely on that for the casts that follow. It
// calls std::abort directly and not RunAbort, so the abort hook is not called for misuse.
void Misuse(const std::string& what) {
  const std::string text = "testvm: " + what + "\n";
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), text);
  RecordLine("misuse " + what);
  std::abort();
}

// ---- threads ---------------------------------------------------------------

Thread* CurrentThread() {
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  const DWORD self = GetCurrentThreadId();
  // Only attached threads are in this list, so null means that the calling thread is not attached.
  // Windows can reuse the id of a finished thread, which is why a record must leave the list when
  // its thread detaches.
  for (Thread* thread : vm.Threads) {
    if (thread->OsThreadId == self) return thread;
  }
  return nullptr;
}

std::string NextThreadName() {
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  // Reading and raising the number under one lock keeps two threads from getting the same name.
  return "Thread-" + std::to_string(vm.NextThreadNumber++);
}

// Must run on the thread it describes, because it stores the current OS thread id. Without attach
// the record stays out of vm.Threads, and CurrentThread does not find it.
Thread* NewThreadRecord(const std::string& name, bool attach) {
  auto* thread = new Thread();
  thread->Block.Env.functions = EnvFunctions();
  thread->Block.Owner = thread;
  thread->Name = name;
  thread->OsThreadId = GetCurrentThreadId();
  if (attach) {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    thread->Attached = true;
    vm.Threads.push_back(thread);
  }
  return thread;
}

// The record itself stays: an env that outlives its thread's attachment
// must still lead somewhere to be reported as misuse.
void RemoveThreadRecord(Thread* thread) {
  Vm& vm = TheVm();
  {
    Guard guard(vm.StateLock);
    thread->Attached = false;
    // The loop has to stop after erase, which invalidates the iterator. A record that was never
    // attached is simply not found.
    for (auto it = vm.Threads.begin(); it != vm.Threads.end(); ++it) {
      if (*it == thread) {
        vm.Threads.erase(it);
        break;
      }
    }
  }
  // Waiters are woken after StateLock is released, so they do not wake just to block on it, and
  // all of them get to check the new list.
  WakeAllConditionVariable(&vm.ThreadsChanged);
}

// ---- exceptions ------------------------------------------------------------

void Throw(Thread& thread, const char* className, const std::string& message, std::vector<std::string> trace) {
  // This only marks the exception as pending and replaces one already there. The C++ code carries
  // on, so a method body must return by itself after calling it.
  thread.Pending = new ThrowableObject(className, message, std::move(trace));
}

// Builds the whole report first and prints it in one call, so other threads cannot write between
// its lines. An empty message leaves out the colon as well. The exception stays pending.
void DescribeException(Thread& thread, ThrowableObject* throwable) {
  std::string text = "Exception in thread \"" + thread.Name + "\" " + throwable->ClassName;
  if (!throwable->Message.empty()) text += ": " + throwable->Message;
  text += "\r\n";
  for (const std::string& line : throwable->Trace) text += line + "\r\n";
  Object* err = nullptr;
  {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    // Only the pointer is read under StateLock; printing happens after its release, under
    // OutputLock. A null err drops the report.
    err = vm.Err;
  }
  PrintText(err, text);
}

// ---- classes and strings ---------------------------------------------------

bool IsInstanceOf(Object* object, Class* cls) {
  // Walks up the superclasses, so a PrintStream also counts as an OutputStream. The object must
  // not be null; a null cls matches nothing.
  for (Class* c = object->ObjectClass; c != nullptr; c = c->Super) {
    if (c == cls) return true;
  }
  return false;
}

StringObject* MakeString(std::u16string text) { return new StringObject(std::move(text)); }

// ---- output ----------------------------------------------------------------

void PrintText(Object* stream, const std::string& utf8) {
  FileStreamObject* file = FinalStream(stream);
  if (file == nullptr) return;
  // Held for the whole text, so output from several threads mixes only between calls. RecordLine
  // takes the same lock, so code holding it must not record a line unless the lock allows
  // re-entry.
  Guard guard(TheVm().OutputLock);
  WriteAll(file->Handle, utf8);
}

// The line end is joined to the text beforehand so that both go out under one lock.
void PrintLine(Object* stream, const std::string& utf8) { PrintText(stream, utf8 + "\r\n"); }

// The id belongs to the stream passed in, the path to the file at the end of its chain: print
// stream 7 over file stream 6 on "a.txt" reads "#7 a.txt". A "?" means that no file was found.
std::string DescribeStream(Object* stream) {
  if (stream == nullptr) return "null";
  FileStreamObject* file = FinalStream(stream);
  return "#" + std::to_string(stream->Id) + " " + (file != nullptr ? ToUtf8(file->Path) : std::string("?"));
}

// ---- ends of the process ---------------------------------------------------

void RunShutdownHooks() {
  std::vector<std::string> hooks;
  {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    // The flag is set under the same lock that reads it, so the hooks run once even when two
    // threads exit together or an exit hook asks to exit again.
    if (vm.ShutdownStarted) return;
    vm.ShutdownStarted = true;
    // Taking the list out lets the loop below run without StateLock. Running a hook here means
    // recording its text.
    hooks.swap(vm.ShutdownHooks);
  }
  for (const std::string& text : hooks) RecordLine("hook " + text);
}

// As in a VM: the shutdown hooks run before the "exit" hook is called.
void SystemExit(jint code) {
  // Recorded first, so the record shows the "exit" line ahead of the "hook" lines it leads to.
  RecordLine("exit " + std::to_string(code));
  RunShutdownHooks();
  ExitHookFn hook = TheVm().ExitHook;
  // The hook may return; the process then still ends with the same code.
  if (hook != nullptr) CallExitHook(hook, code);
  std::exit(code);
}

// The argument list can be walked only once, so it goes either to the hook or to vfprintf, not to
// both. The flush makes the text visible even if the process aborts right afterwards.
void RunVfprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VfprintfHookFn hook = TheVm().VfprintfHook;
  if (hook != nullptr) {
    CallVfprintfHook(hook, stderr, format, args);
  } else {
    std::vfprintf(stderr, format, args);
    std::fflush(stderr);
  }
  va_end(args);
}

// Shutdown hooks are not run on this path, unlike in SystemExit. If the abort hook returns,
// std::abort still ends the process.
void RunAbort() {
  RecordLine("abort");
  AbortHookFn hook = TheVm().AbortHook;
  if (hook != nullptr) CallAbortHook(hook);
  std::abort();
}

}  // namespace corvid::testvm
