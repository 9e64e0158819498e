// The invocation API: the two exported entry points, the record of the
// init arguments, and the JavaVM functions (attach, detach, destroy).
#include <array>
#include <cstring>
#include <utility>

#include "testvm.h"

namespace corvid::testvm {

namespace {

const char* const kVmSlotNames[] = {
#include "jni_slot_names.inc"
    TESTVM_VM_SLOT_NAMES};

constexpr std::size_t kVmSlotCount = sizeof(JNIInvokeInterface_) / sizeof(void*);

template <std::size_t N>
void JNICALL UnexpectedVmSlot() {
  const std::size_t known = sizeof(kVmSlotNames) / sizeof(kVmSlotNames[0]);
  const std::string name = N < known ? kVmSlotNames[N] : "slot " + std::to_string(N);
  Misuse("unexpected call of JavaVM function " + name + " (slot " + std::to_string(N) + ")");
}

template <std::size_t... I>
std::array<void*, sizeof...(I)> UnexpectedVmSlots(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&UnexpectedVmSlot<I>)...};
}

bool IsSupportedVersion(jint version) {
  switch (version) {
    case JNI_VERSION_1_2:
    case JNI_VERSION_1_4:
    case JNI_VERSION_1_6:
    case JNI_VERSION_1_8:
    case JNI_VERSION_9:
    case JNI_VERSION_10:
      return true;
    default:
      return false;
  }
}

std::string Hex(jint value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(static_cast<unsigned int>(value)));
  return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The option kinds a VM accepts besides -D properties and the hooks.
bool IsRecognizedOption(const std::string& option) {
  static const char* const kPrefixes[] = {
      "-X", "-verbose", "-ea", "-da", "-esa", "-dsa", "-enableassertions", "-disableassertions",
      "-enablesystemassertions", "-disablesystemassertions", "-agentlib:", "-agentpath:", "-javaagent:", "--", "_"};
  for (const char* prefix : kPrefixes) {
    if (StartsWith(option, prefix)) return true;
  }
  return false;
}

std::u16string CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(sizeof(buffer) / sizeof(buffer[0]), buffer);
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return {};
  return std::u16string(buffer, buffer + length);
}

// The record rule: -Dtestvm.record=PATH among the options, else
// testvm-options.txt in the directory current at creation; kept absolute so
// later lines land in the same file after the launcher changes directory.
// Option texts are in the ANSI code page, as HotSpot reads them; every line
// of the record is UTF-8, whatever the system's code page.
std::wstring RecordPathFrom(const JavaVMInitArgs& args) {
  std::string path = "testvm-options.txt";
  for (jint i = 0; i < args.nOptions; ++i) {
    const char* text = args.options[i].optionString;
    if (text != nullptr && StartsWith(text, "-Dtestvm.record=")) path = text + std::strlen("-Dtestvm.record=");
  }
  return ExtendedPath(FromAnsi(path));
}

// The full path of this DLL, so a test can tell which copy a runtime search loaded.
std::string OwnPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnPath), &self)) {
    return "?";
  }
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(self, buffer, sizeof(buffer) / sizeof(buffer[0]));
  return ToUtf8(std::u16string(buffer, buffer + length));
}

void StartRecord(const JavaVMInitArgs& args) {
  Vm& vm = TheVm();
  vm.RecordPath = RecordPathFrom(args);
  HANDLE file = CreateFileW(vm.RecordPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  RecordLine("library " + OwnPath());
  RecordLine("version " + Hex(args.version));
  RecordLine(std::string("ignoreUnrecognized ") + (args.ignoreUnrecognized ? "1" : "0"));
  RecordLine("nOptions " + std::to_string(args.nOptions));
  for (jint i = 0; i < args.nOptions; ++i) {
    const JavaVMOption& option = args.options[i];
    const std::string text = option.optionString != nullptr ? ToUtf8(FromAnsi(option.optionString)) : "(null)";
    RecordLine((option.extraInfo != nullptr ? "option+extraInfo " : "option ") + text);
  }
}

// Applies one option; false (after a message through vfprintf) when the VM refuses it.
bool ApplyOption(const JavaVMOption& option, bool ignoreUnrecognized) {
  Vm& vm = TheVm();
  if (option.optionString == nullptr) Misuse("JNI_CreateJavaVM: an option with a null text");
  const std::string text = option.optionString;
  if (text == "vfprintf") {
    vm.VfprintfHook = reinterpret_cast<VfprintfHookFn>(option.extraInfo);
  } else if (text == "exit") {
    vm.ExitHook = reinterpret_cast<ExitHookFn>(option.extraInfo);
  } else if (text == "abort") {
    vm.AbortHook = reinterpret_cast<AbortHookFn>(option.extraInfo);
  } else if (StartsWith(text, "-D")) {
    const std::size_t equals = text.find('=');
    const std::string key = text.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    vm.Properties[FromAnsi(key)] = FromAnsi(value);
  } else if (!IsRecognizedOption(text) && !ignoreUnrecognized) {
    RunVfprintf("Unrecognized option: %s\n", text.c_str());
    return false;
  }
  return true;
}

// The class path and user.dir are opened as HotSpot opens them, by the
// names given; a name that is another name of a file (a short alias) is
// recorded with the name it stands for, so a test can see what the VM reached.
void RecordPathAliases() {
  Vm& vm = TheVm();
  for (const char* property : {"java.class.path", "user.dir"}) {
    const std::u16string list = vm.Properties[Utf16(property)];
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(u';', start);
      if (end == std::u16string::npos) end = list.size();
      const std::wstring entry(list.begin() + static_cast<std::ptrdiff_t>(start),
                               list.begin() + static_cast<std::ptrdiff_t>(end));
      wchar_t buffer[MAX_PATH * 4];
      const DWORD size = sizeof(buffer) / sizeof(buffer[0]);
      // Only a name with "~" can be an alias; nor is a long text one (and
      // Wine's GetLongPathNameW fails hard on texts far beyond MAX_PATH).
      const bool alias = entry.find(L'~') != std::wstring::npos && entry.size() < size;
      const DWORD length = alias ? GetLongPathNameW(entry.c_str(), buffer, size) : 0;
      if (length > 0 && length < size && std::wstring(buffer, length) != entry) {
        RecordLine("path " + ToUtf8(std::u16string(entry.begin(), entry.end())) + " names " +
                   ToUtf8(std::u16string(buffer, buffer + length)));
      }
      start = end + 1;
    }
  }
}

void SetDefaultProperties() {
  Vm& vm = TheVm();
  vm.Properties[Utf16("java.vm.name")] = Utf16("Corvid test VM");
  vm.Properties[Utf16("java.version")] = Utf16("17");
  vm.Properties[Utf16("java.class.path")] = Utf16(".");
  vm.Properties[Utf16("os.name")] = Utf16("Windows");
  vm.Properties[Utf16("file.separator")] = Utf16("\\");
  vm.Properties[Utf16("path.separator")] = Utf16(";");
  vm.Properties[Utf16("line.separator")] = Utf16("\r\n");
  vm.Properties[Utf16("user.dir")] = CurrentDirectory();
}

PrintStreamObject* StandardStream(DWORD which, const char* name) {
  return new PrintStreamObject(new FileStreamObject(GetStdHandle(which), Utf16(name)));
}

// The launcher frees the library after DestroyJavaVM while threads of ours
// may still be leaving its code; a loaded VM stays mapped, as HotSpot's does.
void PinModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinModule), &self);
}

// ---- JavaVM functions ------------------------------------------------------

jint Attach(JavaVM* javaVm, void** penv, void* argsPointer, bool daemon) {
  Vm& vm = TheVm();
  if (javaVm != TheJavaVm()) Misuse("AttachCurrentThread called with a foreign JavaVM");
  if (penv == nullptr) Misuse("AttachCurrentThread called without a place for the env");
  if (!vm.Created || vm.Destroyed) return JNI_ERR;
  if (Thread* attached = CurrentThread()) {
    *penv = &attached->Block.Env;
    return JNI_OK;
  }
  auto* args = static_cast<JavaVMAttachArgs*>(argsPointer);
  if (args != nullptr && !IsSupportedVersion(args->version)) {
    RecordLine("attach refused: version " + Hex(args->version));
    return JNI_EVERSION;
  }
  const std::string name = args != nullptr && args->name != nullptr ? args->name : NextThreadName();
  Thread* thread = NewThreadRecord(name, true);
  thread->IsDaemon = daemon;
  RecordLine("attach " + name + (daemon ? " as a daemon" : "") + " (version " + (args != nullptr ? Hex(args->version) : std::string("none")) +
             (args != nullptr && args->group != nullptr ? ", with a group)" : ")"));
  *penv = &thread->Block.Env;
  return JNI_OK;
}

jint JNICALL AttachCurrentThread(JavaVM* javaVm, void** penv, void* argsPointer) {
  return Attach(javaVm, penv, argsPointer, false);
}

jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* javaVm, void** penv, void* argsPointer) {
  return Attach(javaVm, penv, argsPointer, true);
}

jint JNICALL DetachCurrentThread(JavaVM* javaVm) {
  if (javaVm != TheJavaVm()) Misuse("DetachCurrentThread called with a foreign JavaVM");
  Thread* thread = CurrentThread();
  if (thread == nullptr) return JNI_OK;
  if (thread->CallDepth > 0) return JNI_ERR;  // Java frames are still on this thread
  RecordLine("detach " + thread->Name);
  thread->Pending = nullptr;
  RemoveThreadRecord(thread);
  return JNI_OK;
}

// Waits until every non-daemon thread but the caller has ended or detached,
// then runs the shutdown hooks.
jint JNICALL DestroyJavaVM(JavaVM* javaVm) {
  Vm& vm = TheVm();
  if (javaVm != TheJavaVm()) Misuse("DestroyJavaVM called with a foreign JavaVM");
  if (!vm.Created || vm.Destroyed) return JNI_ERR;
  const DWORD self = GetCurrentThreadId();
  {
    Guard guard(vm.StateLock);
    for (;;) {
      bool others = false;
      for (Thread* thread : vm.Threads) others = others || (thread->OsThreadId != self && !thread->IsDaemon);
      if (!others) break;
      SleepConditionVariableCS(&vm.ThreadsChanged, vm.StateLock.Native(), INFINITE);
    }
  }
  RunShutdownHooks();
  {
    Guard guard(vm.StateLock);
    vm.Destroyed = true;
  }
  RecordLine("destroy");
  return JNI_OK;
}

JNIInvokeInterface_ BuildInvokeTable() {
  static_assert(sizeof(JNIInvokeInterface_) == kVmSlotCount * sizeof(void*), "a table of pointers");
  const std::array<void*, kVmSlotCount> stubs = UnexpectedVmSlots(std::make_index_sequence<kVmSlotCount>());
  JNIInvokeInterface_ table;
  std::memcpy(&table, stubs.data(), sizeof(table));
  table.AttachCurrentThread = AttachCurrentThread;
  table.AttachCurrentThreadAsDaemon = AttachCurrentThreadAsDaemon;
  table.DetachCurrentThread = DetachCurrentThread;
  table.DestroyJavaVM = DestroyJavaVM;
  return table;
}

jint CreateVm(JavaVM** pvm, void** penv, void* argsPointer) {
  if (pvm == nullptr || penv == nullptr || argsPointer == nullptr) Misuse("JNI_CreateJavaVM called with a null pointer");
  *pvm = nullptr;
  *penv = nullptr;
  Vm& vm = TheVm();
  if (vm.Created) return JNI_EEXIST;
  const auto& args = *static_cast<JavaVMInitArgs*>(argsPointer);
  if (args.nOptions < 0 || (args.nOptions > 0 && args.options == nullptr)) {
    Misuse("JNI_CreateJavaVM called with a bad option array");
  }
  StartRecord(args);
  if (!IsSupportedVersion(args.version)) {
    RecordLine("failed: version");
    return JNI_EVERSION;
  }
  SetDefaultProperties();
  for (jint i = 0; i < args.nOptions; ++i) {
    if (!ApplyOption(args.options[i], args.ignoreUnrecognized != JNI_FALSE)) {
      RecordLine("failed: option " + ToUtf8(FromAnsi(args.options[i].optionString)));
      return JNI_ERR;
    }
  }
  RecordPathAliases();
  CreateLibraryClasses();
  CreateApplicationClasses();
  vm.Out = StandardStream(STD_OUTPUT_HANDLE, "<stdout>");
  vm.Err = StandardStream(STD_ERROR_HANDLE, "<stderr>");
  Thread* main = NewThreadRecord("main", true);
  vm.Created = true;
  PinModule();
  RecordLine("created");
  *pvm = TheJavaVm();
  *penv = &main->Block.Env;
  return JNI_OK;
}

}  // namespace

JavaVM* TheJavaVm() {
  static const JNIInvokeInterface_ table = BuildInvokeTable();
  static JavaVM javaVm{&table};
  return &javaVm;
}

}  // namespace corvid::testvm

extern "C" {

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
  return corvid::testvm::CreateVm(pvm, penv, args);
}

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  if (args == nullptr) return JNI_ERR;
  const jint version = *static_cast<jint*>(args);
  return corvid::testvm::IsSupportedVersion(version) ? JNI_OK : JNI_EVERSION;
}

}  // extern "C"
