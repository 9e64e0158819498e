// The applications the test VM plays: the built-in corvid.test.Hello and
// corvid.test.Idle, and scripted classes read from NAME.testvm files (the
// class name in dotted form) in the folder of the property testvm.scripts,
// else the current directory. The script format is described in the README.
#include <cstdlib>

#include "testvm.h"

namespace corvid::testvm {

struct Command {
  std::string Verb;
  std::string Argument;  // the rest of the line, escapes not yet applied
  int Line = 0;
};

struct Script {
  std::string FileName;
  bool HasMain = true;
  std::vector<Command> MainBlock;
  std::vector<Command> StopBlock;  // run by later calls of main
  std::vector<std::string> Hooks;  // registered when the class is loaded
  std::vector<std::string> Handlers;  // static NAME(String[], String) methods
};

namespace {

jvalue NoResult() {
  jvalue none;
  none.j = 0;
  return none;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string FirstWord(const std::string& text, std::string& rest) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) {
    rest.clear();
    return text;
  }
  rest = text.substr(space + 1);
  return text.substr(0, space);
}

bool ParseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Script texts: UTF-8 with \n, \r, \t, \\ and \uXXXX escapes.
std::u16string Unescape(const std::string& text) {
  const std::u16string raw = FromUtf8(text);
  std::u16string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char16_t next = raw[++i];
    if (next == 'n') {
      out.push_back('\n');
    } else if (next == 'r') {
      out.push_back('\r');
    } else if (next == 't') {
      out.push_back('\t');
    } else if (next == 'u' && i + 4 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0 &&
               HexDigit(raw[i + 3]) >= 0 && HexDigit(raw[i + 4]) >= 0) {
      out.push_back(static_cast<char16_t>((HexDigit(raw[i + 1]) << 12) | (HexDigit(raw[i + 2]) << 8) |
                                          (HexDigit(raw[i + 3]) << 4) | HexDigit(raw[i + 4])));
      i += 4;
    } else {
      out.push_back(next);
    }
  }
  return out;
}

Object* CurrentOut() {
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  return vm.Out;
}

Object* CurrentErr() {
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  return vm.Err;
}

std::vector<std::string> ArgumentTexts(ArrayObject* args) {
  std::vector<std::string> texts;
  for (Object* element : args->Elements) {
    texts.push_back(element == nullptr ? "null" : ToUtf8(static_cast<StringObject*>(element)->Text));
  }
  return texts;
}

// ---- script threads --------------------------------------------------------

struct SleeperStart {
  Thread* Record;
  DWORD Milliseconds;
  std::string Text;
};

DWORD WINAPI SleeperMain(void* parameter) {
  auto* start = static_cast<SleeperStart*>(parameter);
  Sleep(start->Milliseconds);
  if (!start->Text.empty()) PrintLine(CurrentOut(), start->Text);
  RecordLine("thread end " + start->Record->Name);
  RemoveThreadRecord(start->Record);
  delete start;
  return 0;
}

// A non-daemon thread: DestroyJavaVM waits for it.
void StartSleeper(DWORD milliseconds, const std::string& text) {
  Thread* record = NewThreadRecord(NextThreadName(), false);
  auto* start = new SleeperStart{record, milliseconds, text};
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, SleeperMain, start, CREATE_SUSPENDED, &id);
  if (handle == nullptr) Misuse("a script thread could not be started");
  record->OsThreadId = id;
  {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    record->Attached = true;
    vm.Threads.push_back(record);
  }
  RecordLine("thread start " + record->Name);
  ResumeThread(handle);
  CloseHandle(handle);
}

// ---- windows -----------------------------------------------------------------
// A top-level window on a thread of its own that reads its messages, as an
// application's toolkit thread does; it lives until the process ends and
// records each time it becomes the active window.

struct WindowStart {
  std::string Title;
  bool Minimized;
  HANDLE Ready;
};

LRESULT CALLBACK ScriptWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
    wchar_t title[256] = L"";
    const int length = GetWindowTextW(window, title, 256);
    RecordLine("window activated " + ToUtf8(std::u16string(title, title + length)));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI WindowMain(void* parameter) {
  auto* start = static_cast<WindowStart*>(parameter);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ScriptWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"CorvidTestVmWindow";
  RegisterClassExW(&windowClass);
  const std::u16string title = FromUtf8(start->Title);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, std::wstring(title.begin(), title.end()).c_str(),
                                WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) ShowWindow(window, start->Minimized ? SW_SHOWMINNOACTIVE : SW_SHOW);
  RecordLine("window " + start->Title + (window != nullptr ? " shown" : " failed"));
  SetEvent(start->Ready);
  MSG message;
  while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

void OpenWindow(const std::string& title, bool minimized) {
  WindowStart start{title, minimized, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, WindowMain, &start, 0, nullptr);
  if (thread == nullptr || start.Ready == nullptr) Misuse("a script window could not be started");
  WaitForSingleObject(start.Ready, INFINITE);
  CloseHandle(start.Ready);
  CloseHandle(thread);
}

// Waits, at most a minute, until the file exists: the test's signal to go on.
void WaitForFile(const std::string& path) {
  const std::u16string wide = FromUtf8(path);
  const std::wstring name(wide.begin(), wide.end());
  for (int round = 0; round < 600 && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES; ++round) {
    Sleep(100);
  }
}

// ---- many lines and held files ---------------------------------------------

// COUNT lines "L<n> <length> <letters>" of pseudo-random length (a fixed
// seed), the letters a function of n, so a reader checks each line alone.
void PrintNumberedLines(Object* stream, long count, unsigned long seed) {
  unsigned long state = seed;
  std::string line;
  for (long n = 0; n < count; ++n) {
    state = state * 1103515245UL + 12345UL;
    const long length = 1 + static_cast<long>((state >> 8) % 300);
    line = "L" + std::to_string(n) + " " + std::to_string(length) + " ";
    for (long i = 0; i < length; ++i) line += static_cast<char>('a' + (n + i) % 26);
    PrintLine(stream, line);
  }
}

// A reader holding a file without delete sharing, as an editor or a log
// viewer may: the file can't be renamed or deleted meanwhile.
HANDLE gHeldFile = INVALID_HANDLE_VALUE;

void HoldFile(const std::string& path) {
  const std::u16string wide = FromUtf8(path);
  const std::wstring name(wide.begin(), wide.end());
  gHeldFile = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  RecordLine(std::string(gHeldFile == INVALID_HANDLE_VALUE ? "hold failed " : "hold ") + path);
}

void ReleaseFile() {
  if (gHeldFile != INVALID_HANDLE_VALUE) CloseHandle(gHeldFile);
  gHeldFile = INVALID_HANDLE_VALUE;
}

// ---- running scripts -------------------------------------------------------

void RunCommands(Call& call, Class* cls, ArrayObject* args, const std::vector<Command>& commands) {
  Thread& thread = call.Caller;
  for (const Command& command : commands) {
    const std::string& verb = command.Verb;
    std::string rest;
    if (verb == "print" || verb == "println") {
      const std::string stream = FirstWord(command.Argument, rest);
      Object* target = stream == "err" ? CurrentErr() : CurrentOut();
      const std::string text = ToUtf8(Unescape(rest));
      if (verb == "print") {
        PrintText(target, text);
      } else {
        PrintLine(target, text);
      }
    } else if (verb == "args") {
      const std::vector<std::string> texts = ArgumentTexts(args);
      PrintLine(CurrentOut(), "argc=" + std::to_string(texts.size()));
      for (std::size_t i = 0; i < texts.size(); ++i) {
        PrintLine(CurrentOut(), "argv[" + std::to_string(i) + "]=" + texts[i]);
      }
    } else if (verb == "property") {
      const std::u16string key = FromUtf8(command.Argument);
      std::u16string value;
      bool found = false;
      {
        Vm& vm = TheVm();
        Guard guard(vm.StateLock);
        auto it = vm.Properties.find(key);
        found = it != vm.Properties.end();
        if (found) value = it->second;
      }
      PrintLine(CurrentOut(), command.Argument + (found ? "=" + ToUtf8(value) : " is not set"));
    } else if (verb == "cwd") {
      wchar_t buffer[MAX_PATH * 4];
      const DWORD length = GetCurrentDirectoryW(sizeof(buffer) / sizeof(buffer[0]), buffer);
      PrintLine(CurrentOut(), "cwd=" + ToUtf8(std::u16string(buffer, buffer + length)));
    } else if (verb == "thread-name") {
      PrintLine(CurrentOut(), "thread=" + thread.Name);
    } else if (verb == "sleep") {
      Sleep(static_cast<DWORD>(std::strtol(command.Argument.c_str(), nullptr, 10)));
    } else if (verb == "wait-for-stop") {
      WaitForSingleObject(cls->StopEvent, INFINITE);
    } else if (verb == "thread") {
      const std::string ms = FirstWord(command.Argument, rest);
      StartSleeper(static_cast<DWORD>(std::strtol(ms.c_str(), nullptr, 10)), ToUtf8(Unescape(rest)));
    } else if (verb == "exit") {
      SystemExit(static_cast<jint>(std::strtol(command.Argument.c_str(), nullptr, 10)));
    } else if (verb == "throw") {
      std::string name = FirstWord(command.Argument, rest);
      if (name.empty()) name = "java.lang.RuntimeException";
      std::string dotted = cls->Name;
      for (char& c : dotted) c = c == '/' ? '.' : c;
      Throw(thread, name.c_str(), ToUtf8(Unescape(rest)),
            {"\tat " + dotted + ".main(" + cls->AppScript->FileName + ":" + std::to_string(command.Line) + ")"});
      return;
    } else if (verb == "vfprintf") {
      const std::string text = ToUtf8(Unescape(command.Argument));
      RunVfprintf("%s", text.c_str());
    } else if (verb == "abort") {
      RunAbort();
    } else if (verb == "window") {
      std::string title = ToUtf8(Unescape(command.Argument));
      const bool minimized = title.rfind("minimized ", 0) == 0;
      if (minimized) title = title.substr(10);
      OpenWindow(title, minimized);
    } else if (verb == "wait-for-file") {
      WaitForFile(command.Argument);  // a path: its backslashes are not escapes
    } else if (verb == "lines") {
      const std::string stream = FirstWord(command.Argument, rest);
      std::string seed;
      const std::string count = FirstWord(rest, seed);
      PrintNumberedLines(stream == "err" ? CurrentErr() : CurrentOut(), std::strtol(count.c_str(), nullptr, 10),
                         std::strtoul(seed.c_str(), nullptr, 10));
    } else if (verb == "suspend-watchdog") {
      // Once the watchdog has probed at least once, so that its silence
      // afterwards is the suspension's doing.
      for (int round = 0; round < 6000; ++round) {
        {
          Vm& vm = TheVm();
          Guard guard(vm.StateLock);
          if (vm.WatchdogProbes > 0) {
            vm.WatchdogSuspended = true;
            break;
          }
        }
        Sleep(10);
      }
      PrintLine(CurrentOut(), "watchdog suspended");
    } else if (verb == "wait-for-handler") {
      // At most a minute, as wait-for-file.
      const LONG count = std::strtol(command.Argument.c_str(), nullptr, 10);
      for (int round = 0; round < 6000 && InterlockedCompareExchange(&cls->HandlerCalls, 0, 0) < count; ++round) {
        Sleep(10);
      }
    } else if (verb == "hold") {
      HoldFile(command.Argument);
    } else if (verb == "release") {
      ReleaseFile();
    }
  }
}

const char* const kVerbs[] = {"print", "println", "args",  "property", "cwd",   "thread-name", "sleep",
                              "wait-for-stop", "thread", "exit", "throw", "vfprintf", "abort",
                              "window", "wait-for-file", "lines", "hold", "release", "wait-for-handler",
                              "suspend-watchdog"};

// Checks one command's argument; an empty text when it is fine.
std::string CheckCommand(const Command& command) {
  bool known = false;
  for (const char* verb : kVerbs) known = known || command.Verb == verb;
  if (!known) return "unknown command '" + command.Verb + "'";
  std::string rest;
  long number = 0;
  if (command.Verb == "print" || command.Verb == "println" || command.Verb == "lines") {
    const std::string stream = FirstWord(command.Argument, rest);
    if (stream != "out" && stream != "err") return command.Verb + " needs out or err";
    std::string seed;
    if (command.Verb == "lines" && (!ParseNumber(FirstWord(rest, seed), number) || !ParseNumber(seed, number))) {
      return "lines needs a count and a seed";
    }
  } else if (command.Verb == "sleep" || command.Verb == "exit" || command.Verb == "wait-for-handler") {
    if (!ParseNumber(command.Argument, number)) return command.Verb + " needs a number";
  } else if (command.Verb == "thread") {
    if (!ParseNumber(FirstWord(command.Argument, rest), number)) return "thread needs milliseconds";
  } else if (command.Verb == "property" || command.Verb == "window" || command.Verb == "wait-for-file") {
    if (command.Argument.empty()) return command.Verb + " needs a text";
  } else if (command.Verb == "hold") {
    if (command.Argument.empty()) return command.Verb + " needs a name";
  }
  return {};
}

// Reads NAME.testvm; false with a message when the file is not a valid script.
bool ParseScript(const std::string& fileName, const std::string& content, Script& script, std::string& error) {
  script.FileName = fileName;
  std::vector<Command>* block = &script.MainBlock;
  int lineNumber = 0;
  std::size_t position = 0;
  while (position <= content.size()) {
    std::size_t end = content.find('\n', position);
    if (end == std::string::npos) end = content.size();
    const std::string line = Trim(content.substr(position, end - position));
    position = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    Command command;
    command.Verb = FirstWord(line, command.Argument);
    command.Line = lineNumber;
    if (command.Verb == "on-stop") {
      block = &script.StopBlock;
      continue;
    }
    if (command.Verb == "no-main") {
      script.HasMain = false;
      continue;
    }
    if (command.Verb == "handler") {
      if (command.Argument.empty()) {
        error = fileName + " line " + std::to_string(lineNumber) + ": handler needs a method name";
        return false;
      }
      script.Handlers.push_back(command.Argument);
      continue;
    }
    if (command.Verb == "hook") {
      // A static initialiser's Runtime.addShutdownHook: it counts from the
      // moment the class is loaded, whether or not main ever runs.
      script.Hooks.push_back(ToUtf8(Unescape(command.Argument)));
      continue;
    }
    const std::string problem = CheckCommand(command);
    if (!problem.empty()) {
      error = fileName + " line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    block->push_back(command);
  }
  return true;
}

bool ReadWholeFile(const std::u16string& path, std::string& content) {
  const std::wstring wide(path.begin(), path.end());
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  content.clear();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(file);
  return true;
}

// ---- main methods ----------------------------------------------------------

// The common part of every application's main: the argument check, the
// count of calls, and the stop signal after a later call has run.
jvalue ApplicationMain(Call& call) {
  Class* cls = call.Target.Owner;
  auto* argsObject = reinterpret_cast<Object*>(call.Args[0].l);
  if (argsObject == nullptr) {
    Throw(call.Caller, "java.lang.NullPointerException", "main was called with a null argument array");
    return NoResult();
  }
  if (argsObject->ObjectKind != Kind::Array ||
      static_cast<ArrayObject*>(argsObject)->ElementClass != BuiltInClass("java/lang/String")) {
    Misuse(cls->Name + ".main called with an argument that is not a String[]");
  }
  auto* args = static_cast<ArrayObject*>(argsObject);
  int callNumber = 0;
  {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    callNumber = ++cls->MainCalls;
  }
  const std::vector<std::string> texts = ArgumentTexts(args);
  RecordLine("main " + cls->Name + " call " + std::to_string(callNumber) + " on " + call.Caller.Name + " with " +
             std::to_string(texts.size()) + " arguments");
  for (const std::string& text : texts) RecordLine("argument " + text);
  const bool stopCall = callNumber > 1;

  switch (cls->App) {
    case Application::Hello:
      PrintLine(CurrentOut(), "Hello");
      for (const std::string& text : texts) PrintLine(CurrentOut(), text);
      break;
    case Application::Idle:
      if (stopCall) {
        PrintLine(CurrentOut(), "Idle stop call");
        for (const std::string& text : texts) PrintLine(CurrentOut(), text);
      } else {
        PrintLine(CurrentOut(), "Idle started");
        WaitForSingleObject(cls->StopEvent, INFINITE);
        PrintLine(CurrentOut(), "Idle stopped");
      }
      break;
    case Application::Scripted:
      RunCommands(call, cls, args, stopCall ? cls->AppScript->StopBlock : cls->AppScript->MainBlock);
      break;
    case Application::None:
      break;
  }
  if (stopCall) SetEvent(cls->StopEvent);
  RecordLine("main " + cls->Name + " call " + std::to_string(callNumber) + " returns" +
             (call.Caller.Pending != nullptr ? " throwing " + call.Caller.Pending->ClassName : ""));
  return NoResult();
}

// A script's instance handler: prints and records who called it with what.
jvalue HandlerMethod(Call& call) {
  auto* args = reinterpret_cast<ArrayObject*>(call.Args[0].l);
  auto* folder = reinterpret_cast<StringObject*>(call.Args[1].l);
  std::vector<std::string> lines;
  lines.push_back("handler " + call.Target.Name + " on " + call.Caller.Name + " with " +
                  std::to_string(args == nullptr ? 0 : args->Elements.size()) + " arguments, folder " +
                  (folder == nullptr ? std::string("null") : ToUtf8(folder->Text)));
  if (args != nullptr) {
    for (const std::string& text : ArgumentTexts(args)) lines.push_back("handler argument " + text);
  }
  for (const std::string& line : lines) {
    PrintLine(CurrentOut(), line);
    RecordLine(line);
  }
  InterlockedIncrement(&call.Receiver->HandlerCalls);
  return NoResult();
}

Class* AddApplication(const std::string& name, Application app, Script* script) {
  Class* cls = AddClass(name.c_str(), BuiltInClass("java/lang/Object"));
  cls->App = app;
  cls->AppScript = script;
  cls->StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (script == nullptr || script->HasMain) {
    AddMethod(cls, "main", "([Ljava/lang/String;)V", true, ApplicationMain);
  }
  if (script != nullptr) {
    for (const std::string& handler : script->Handlers) {
      AddMethod(cls, handler.c_str(), "([Ljava/lang/String;Ljava/lang/String;)V", true, HandlerMethod);
    }
  }
  return cls;
}

}  // namespace

void CreateApplicationClasses() {
  AddApplication("corvid/test/Hello", Application::Hello, nullptr);
  AddApplication("corvid/test/Idle", Application::Idle, nullptr);
}

Class* LoadScriptClass(Thread& thread, const std::string& name) {
  std::string fileName = name;
  for (char& c : fileName) c = c == '/' ? '.' : c;
  std::string dotted = fileName;
  fileName += ".testvm";

  std::u16string folder;
  {
    Vm& vm = TheVm();
    Guard guard(vm.StateLock);
    auto found = vm.Properties.find(Utf16("testvm.scripts"));
    if (found != vm.Properties.end()) folder = found->second;
  }
  std::u16string path = FromUtf8(fileName);
  if (!folder.empty()) path = folder + (folder.back() == '\\' || folder.back() == '/' ? u"" : u"\\") + path;

  std::string content;
  if (!ReadWholeFile(path, content)) {
    Throw(thread, "java.lang.NoClassDefFoundError", name, {"Caused by: java.lang.ClassNotFoundException: " + dotted});
    return nullptr;
  }
  auto* script = new Script();
  std::string error;
  if (!ParseScript(fileName, content, *script, error)) {
    Throw(thread, "java.lang.ClassFormatError", error);
    return nullptr;
  }
  // Two threads may find the same class at once; the first one wins.
  Vm& vm = TheVm();
  Guard guard(vm.StateLock);
  if (Class* known = BuiltInClass(name.c_str())) return known;
  for (const std::string& hook : script->Hooks) vm.ShutdownHooks.push_back(hook);
  return AddApplication(name, Application::Scripted, script);
}

}  // namespace corvid::testvm
