#include "os/desktop.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// The message-only window that names the running instance in its title. Its
// owner's process id comes from the system, so a window someone else made
// under the same title can only point at that someone's own windows.
constexpr wchar_t kInstanceWindowClass[] = L"CorvidInstanceWindow";

std::wstring ModulePath() {
  for (DWORD size = MAX_PATH + 1; size <= 32768 * 2; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return std::wstring();
    if (n < size) return std::wstring(buffer.data(), n);
  }
  return std::wstring();
}

std::wstring ExecutableFileName() {
  const std::wstring path = ModulePath();
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), size);
  return n < size ? std::wstring(buffer.data(), n) : std::wstring();
}

bool AppendToFile(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) return false;
  const KernelHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
         written == bytes.size();
}

// One field of a test record: tabs and line breaks escaped, so a record is
// one line of tab-separated fields.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// The test switch: off unless CORVID_TEST_MESSAGE_BOXES names a file, and a
// file that can't be written to shows the box after all, so a report is never
// lost to it.
bool RecordForTest(const std::string& line) {
  return AppendToFile(EnvironmentValue(L"CORVID_TEST_MESSAGE_BOXES"), line + "\n");
}

UINT BoxStyle(BoxKind kind) {
  // No owner window exists: the box must come to the front by itself.
  return MB_OK | MB_SETFOREGROUND | (kind == BoxKind::Error ? MB_ICONERROR : MB_ICONINFORMATION);
}

struct MainWindowSearch {
  DWORD processId;
  HWND found;
};

// The main window as the shell sees it: visible, top-level and unowned.
BOOL CALLBACK TakeMainWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<MainWindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

bool IsWindowedLauncher() {
  const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool HasConsole() {
  DWORD processes[1];
  return ::GetConsoleProcessList(processes, 1) != 0;
}

bool OnInteractiveDesktop() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool ShowMessageBox(BoxKind kind, const std::string& text, const std::string& titleText) {
  const UINT style = BoxStyle(kind);
  const std::wstring title = titleText.empty() ? ExecutableFileName() : Widen(titleText);
  char styleText[16];
  std::snprintf(styleText, sizeof styleText, "0x%08X", static_cast<unsigned>(style));
  if (RecordForTest("box\t" + std::string(styleText) + "\t" + Escaped(Narrow(title)) + "\t" + Escaped(text))) return true;
  // The system gives 0 for a box it couldn't show; Wine's gives -1 when
  // it couldn't make the box's dialog (no display). Any answer is above 0.
  return ::MessageBoxW(nullptr, Widen(text).c_str(), title.c_str(), style) > 0;
}

void WriteDiagnosticText(const std::string& target, const std::string& text) {
  if (!AppendToFile(Widen(target), text)) ::OutputDebugStringW(Widen(text).c_str());
}

void PublishInstance(const std::string& name) {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kInstanceWindowClass;
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  // Kept until the process ends. A message-only window gets no broadcasts, so
  // the thread that made it need not read messages.
  ::CreateWindowExW(0, kInstanceWindowClass, Widen(name).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                    nullptr);
}

void BringInstanceToForeground(const std::string& name) {
  const HWND instance = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, Widen(name).c_str());
  DWORD processId = 0;
  if (instance != nullptr) ::GetWindowThreadProcessId(instance, &processId);
  if (processId == 0 || processId == ::GetCurrentProcessId()) {
    RecordForTest("foreground\tnone");
    return;
  }
  MainWindowSearch search{processId, nullptr};
  ::EnumWindows(TakeMainWindow, reinterpret_cast<LPARAM>(&search));
  const std::string pid = std::to_string(processId);
  if (search.found == nullptr) {
    RecordForTest("foreground\t" + pid + "\t\tno window");
    return;
  }
  // Async: a first instance that doesn't answer must not hold up this one.
  if (::IsIconic(search.found)) ::ShowWindowAsync(search.found, SW_RESTORE);
  ::AllowSetForegroundWindow(processId);
  const BOOL brought = ::SetForegroundWindow(search.found);
  wchar_t title[256] = L"";
  ::GetWindowTextW(search.found, title, 256);
  RecordForTest("foreground\t" + pid + "\t" + Escaped(Narrow(title)) + "\t" + (brought ? "brought" : "refused"));
}

}  // namespace os
