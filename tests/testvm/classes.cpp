// The library classes the launcher uses: java.lang.System (streams,
// properties, exit), java.lang.String, and the output streams that really
// open and write files.
#include "testvm.h"

namespace corvid::testvm {

namespace {

// Reads one type at signature[i]; arrays and classes both read as 'L'.
bool ReadType(const std::string& signature, std::size_t& i, bool allowVoid, char& type) {
  // The caller's index i moves only past text that was accepted as part of a type, and dimensions
  // matters only as zero or not. For "[[I" two brackets are skipped, then 'I' is read, and the
  // result is 'L' with i advanced by three. A signature that ends after its brackets has no
  // element type and is refused.
  std::size_t dimensions = 0;
  while (i < signature.size() && signature[i] == '[') {
    ++i;
    ++dimensions;
  }
  if (i >= signature.size()) return false;
  const char c = signature[i];
  if (c == 'L') {
    // A class name runs to its semicolon, and the second test refuses the empty name in "L;".
    // Since i ends up just behind the semicolon, the next parameter can be read directly from
    // there.
    const std::size_t end = signature.find(';', i);
    if (end == std::string::npos || end == i + 1) return false;
    i = end + 1;
    type = 'L';
    return true;
  }
  if (c == 'V') {
    // void is accepted just where the caller allows it, which is the result position, and an array
    // of void is refused even there.
    if (dimensions > 0 || !allowVoid) return false;
    ++i;
    type = 'V';
    return true;
  }
  if (std::string("ZBCSIJFD").find(c) == std::string::npos) return false;
  ++i;
  // An array of primitives is itself a reference, so "[I" must give 'L' and not 'I'.
  type = dimensions > 0 ? 'L' : c;
  return true;
}

// Splits a method signature into one letter for each parameter and one for the result.
// "(Ljava/lang/String;Z)V" gives the parameters 'L' and 'Z' and the result 'V'; "()V" gives no
// parameters. On failure, parameters may still hold the types read before the bad one, so callers
// must drop them.
bool ParseSignature(const std::string& signature, std::vector<char>& parameters, char& result) {
  parameters.clear();
  if (signature.empty() || signature[0] != '(') return false;
  std::size_t i = 1;
  while (i < signature.size() && signature[i] != ')') {
    char type = 0;
    if (!ReadType(signature, i, false, type)) return false;
    parameters.push_back(type);
  }
  if (i >= signature.size()) return false;
  ++i;
  // Trailing text such as the X in "(I)VX" makes the signature invalid, hence the check that the
  // result type ends exactly at the end of the string.
  return ReadType(signature, i, true, result) && i == signature.size();
}

// An argument that must be a String (or null); anything else is the caller's fault.
StringObject* StringArgument(Call& call, std::size_t index) {
  // index counts from zero while the message counts from one. The union member l is read without a
  // look at the parameter type, so the method's signature must declare a reference at this
  // position. Misuse ends the process, so the cast below is reached only with null or a String.
  auto* object = reinterpret_cast<Object*>(call.Args[index].l);
  if (object != nullptr && object->ObjectKind != Kind::String) {
    Misuse("argument " + std::to_string(index + 1) + " of " + call.Target.Owner->Name + "." + call.Target.Name +
           " is not a java/lang/String");
  }
  return static_cast<StringObject*>(object);
}

// Clearing j, a 64-bit member, sets the whole union to zero, so the same value also reads as a
// null reference where a body returns early with an exception pending.
jvalue NoResult() {
  jvalue none;
  none.j = 0;
  return none;
}

// j is cleared first because a pointer fills only half of the union in a 32-bit build.
jvalue ObjectResult(Object* object) {
  jvalue result;
  result.j = 0;
  result.l = reinterpret_cast<jobject>(object);
  return result;
}

// ---- java.lang.System ------------------------------------------------------

jvalue SetStream(Call& call, PrintStreamObject* Vm::*slot, const char* name) {
  // The pointer to member lets setOut and setErr share this body, each naming its own Vm field.
  // Null is accepted and stored; text printed to that stream is then dropped by PrintText.
  auto* object = reinterpret_cast<Object*>(call.Args[0].l);
  if (object != nullptr && object->ObjectKind != Kind::PrintStream) {
    Misuse(std::string("argument of java/lang/System.") + name + " is not a java/io/PrintStream");
  }
  Vm& vm = TheVm();
  {
    Guard guard(vm.StateLock);
    vm.*slot = static_cast<PrintStreamObject*>(object);
  }
  // The line is recorded after StateLock is released, so StateLock and the OutputLock taken by
  // RecordLine are not nested.
  RecordLine(std::string(name) + " " + DescribeStream(object));
  return NoResult();
}

jvalue SystemSetOut(Call& call) { return SetStream(call, &Vm::Out, "setOut"); }
jvalue SystemSetErr(Call& call) { return SetStream(call, &Vm::Err, "setErr"); }

// False means that an exception is already pending on the calling thread, so the caller has to
// return without touching the key or the properties.
bool CheckPropertyKey(Call& call, StringObject* key) {
  if (key == nullptr) {
    Throw(call.Caller, "java.lang.NullPointerException", "key can't be null");
    return false;
  }
  if (key->Text.empty()) {
    Throw(call.Caller, "java.lang.IllegalArgumentException", "key can't be empty");
    return false;
  }
  return true;
}

// The key is checked before the value, so when both are null the exception is the one about the
// key. The result is the value that was replaced, or null for a new key: setting "a" to "1"
// returns null, and setting it to "2" afterwards returns "1".
jvalue SystemSetProperty(Call& call) {
  StringObject* key = StringArgument(call, 0);
  StringObject* value = StringArgument(call, 1);
  if (!CheckPropertyKey(call, key)) return NoResult();
  if (value == nullptr) {
    Throw(call.Caller, "java.lang.NullPointerException", "");
    return NoResult();
  }
  Vm& vm = TheVm();
  StringObject* previous = nullptr;
  {
    Guard guard(vm.StateLock);
    auto found = vm.Properties.find(key->Text);
    // The old text must be copied into its own String before the assignment below overwrites it.
    // MakeString looks up its class through BuiltInClass, which takes StateLock again, so that
    // lock has to allow re-entry by the thread that holds it.
    if (found != vm.Properties.end()) previous = MakeString(found->second);
    vm.Properties[key->Text] = value->Text;
  }
  RecordLine("setProperty " + ToUtf8(key->Text) + "=" + ToUtf8(value->Text));
  return ObjectResult(previous);
}

jvalue SystemGetProperty(Call& call) {
  StringObject* key = StringArgument(call, 0);
  if (!CheckPropertyKey(call, key)) return NoResult();
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  auto found = vm.Properties.find(key->Text);
  // The String is built while the lock is still held, because found points into the map and
  // another thread could change the entry. As in SystemSetProperty, this enters StateLock a second
  // time.
  return ObjectResult(found == vm.Properties.end() ? nullptr : MakeString(found->second));
}

jvalue SystemExitMethod(Call& call) {
  // SystemExit finishes with std::exit and does not come back here; the return below only
  // satisfies the method's signature.
  SystemExit(call.Args[0].i);
  return NoResult();
}

// ---- java.io streams -------------------------------------------------------

bool IsPipeName(const std::u16string& path) {
  // The prefix is kept in lower case and just the letters A to Z of the path are folded, so
  // "\\.\PIPE\log" matches too. Forward slashes are not converted and do not match.
  const std::u16string prefix = Utf16("\\\\.\\pipe\\");
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string SystemReason(DWORD code) {
  char* text = nullptr;
  // With the allocate flag the system creates the buffer and stores its address through the cast
  // pointer, which is why LocalFree has to release it.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would look wrong inside the
  // parentheses of the exception text: "Access is denied.\r\n" becomes "Access is denied".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  return ToUtf8(FromAnsi(reason));
}

// Serves both constructors; the one without a flag passes a single argument and so truncates.
// Although the signature says void, the body creates the object itself and hands it back as its
// result, or null when an exception is pending.
jvalue FileStreamInit(Call& call) {
  StringObject* name = StringArgument(call, 0);
  if (name == nullptr) {
    Throw(call.Caller, "java.lang.NullPointerException", "");
    return NoResult();
  }
  const bool append = call.Args.size() > 1 && call.Args[1].z != JNI_FALSE;
  // A pipe's server end exists already; it is opened, never created.
  DWORD disposition = append ? OPEN_ALWAYS : CREATE_ALWAYS;
  if (IsPipeName(name->Text)) disposition = OPEN_EXISTING;
  // A long name is opened in the extended form, as Java's own file streams do.
  const std::wstring path = IsPipeName(name->Text) ? AsWide(name->Text) : ExtendedPath(name->Text);
  // Opening with FILE_APPEND_DATA alone makes each write land at the current end of the file, even
  // when another handle has extended it. The share flags let others read and write the file while
  // this stream is open.
  HANDLE handle = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The error code is fetched at once, since later system calls made while building the message
    // could replace it.
    const DWORD code = GetLastError();
    Throw(call.Caller, "java.io.FileNotFoundException", ToUtf8(name->Text) + " (" + SystemReason(code) + ")",
          {"\tat java.io.FileOutputStream.open0(Native Method)"});
    return NoResult();
  }
  auto* stream = new FileStreamObject(handle, name->Text);
  RecordLine("new FileOutputStream " + DescribeStream(stream) + (append ? " append" : " truncate"));
  return ObjectResult(stream);
}

// Both constructors end here and the autoflush flag is not read, because output goes straight to
// WriteFile with no buffer in between. The target may itself be a PrintStream, as that class
// derives from OutputStream; FinalStream follows such chains.
jvalue PrintStreamInit(Call& call) {
  auto* target = reinterpret_cast<Object*>(call.Args[0].l);
  if (target == nullptr) {
    Throw(call.Caller, "java.lang.NullPointerException", "Null output stream");
    return NoResult();
  }
  if (!IsInstanceOf(target, BuiltInClass("java/io/OutputStream"))) {
    Misuse("argument of java/io/PrintStream.<init> is not a java/io/OutputStream");
  }
  auto* stream = new PrintStreamObject(target);
  RecordLine("new PrintStream " + DescribeStream(stream));
  return ObjectResult(stream);
}

}  // namespace

// The class enters the table before "java/lang/Class" is looked up, so that class finds itself. A
// class added earlier gets no ObjectClass here and must be given one by the caller, as
// CreateLibraryClasses does for java/lang/Object.
Class* AddClass(const char* name, Class* super) {
  auto* cls = new Class(name, super);
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  vm.Classes[name] = cls;
  auto meta = vm.Classes.find("java/lang/Class");
  if (meta != vm.Classes.end()) cls->ObjectClass = meta->second;
  return cls;
}

// The method joins the class only once its signature has parsed; on false the class is unchanged
// and the record is deleted. Overloads are separate entries with the same name.
bool AddMethod(Class* cls, const char* name, const char* signature, bool isStatic, MethodBody body) {
  auto* method = new Method();
  method->Owner = cls;
  method->Name = name;
  method->Signature = signature;
  method->IsStatic = isStatic;
  method->Body = body;
  if (!ParseSignature(signature, method->ParameterTypes, method->ResultType)) {
    delete method;
    return false;
  }
  cls->Methods.push_back(method);
  return true;
}

// Names use slashes, as in "java/lang/String". An unregistered name gives null, with no exception
// raised.
Class* BuiltInClass(const char* name) {
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  auto found = vm.Classes.find(name);
  return found == vm.Classes.end() ? nullptr : found->second;
}

// Thread.yield: returns at once, except on the launcher's watchdog thread
// once a script has suspended it (suspend-watchdog), where it never returns,
// as a suspended thread wouldn't.
jvalue ThreadYield(Call& call) {
  if (call.Caller.Name == "Corvid watchdog") {
    {
      Vm& vm = TheVm();
      Guard guard(vm.StateLock);
      if (!vm.WatchdogSuspended) {
        vm.WatchdogProbes++;
        return NoResult();
      }
    }
    RecordLine("watchdog suspended");
    Sleep(INFINITE);
  }
  return NoResult();
}

void CreateLibraryClasses() {
  Class* object = AddClass("java/lang/Object", nullptr);
  Class* meta = AddClass("java/lang/Class", object);
  object->ObjectClass = meta;
  meta->ObjectClass = meta;
  AddClass("java/lang/String", object);
  Class* thread = AddClass("java/lang/Thread", object);
  AddMethod(thread, "yield", "()V", true, ThreadYield);

  Class* system = AddClass("java/lang/System", object);
  AddMethod(system, "setOut", "(Ljava/io/PrintStream;)V", true, SystemSetOut);
  AddMethod(system, "setErr", "(Ljava/io/PrintStream;)V", true, SystemSetErr);
  AddMethod(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", true,
            SystemSetProperty);
  AddMethod(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", true, SystemGetProperty);
  AddMethod(system, "exit", "(I)V", true, SystemExitMethod);

  Class* output = AddClass("java/io/OutputStream", object);
  output->IsAbstract = true;

  Class* file = AddClass("java/io/FileOutputStream", output);
  AddMethod(file, "<init>", "(Ljava/lang/String;)V", false, FileStreamInit);
  AddMethod(file, "<init>", "(Ljava/lang/String;Z)V", false, FileStreamInit);

  Class* print = AddClass("java/io/PrintStream", output);
  AddMethod(print, "<init>", "(Ljava/io/OutputStream;)V", false, PrintStreamInit);
  AddMethod(print, "<init>", "(Ljava/io/OutputStream;Z)V", false, PrintStreamInit);
}

Class* LookUpClass(Thread& thread, const char* name) {
  const std::string text(name);
  // Names must be in the slashed form: "java.lang.String" raises NoClassDefFoundError even though
  // "java/lang/String" is registered.
  if (text.find('.') != std::string::npos || text.empty()) {
    Throw(thread, "java.lang.NoClassDefFoundError", text);
    return nullptr;
  }
  // Registered classes take precedence, so a script class of the same name is not loaded over
  // them.
  if (Class* known = BuiltInClass(name)) return known;
  return LoadScriptClass(thread, text);
}

}  // namespace corvid::testvm
