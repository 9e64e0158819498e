// A stand-in for a Windows runtime's splashscreen.dll: the entry points the
// launcher calls, each recorded as one line in the file named by
// CORVID_TESTSPLASH_RECORD (else testsplash.txt in the current directory).
// It shows nothing; it tells a test what the launcher handed it and when.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void Record(const std::string& line) {
  char path[MAX_PATH] = "testsplash.txt";
  const DWORD n = GetEnvironmentVariableA("CORVID_TESTSPLASH_RECORD", path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) lstrcpynA(path, "testsplash.txt", sizeof(path));
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Hex(const unsigned char* data, int size) {
  std::string out;
  char piece[4];
  for (int i = 0; i < size; ++i) {
    std::snprintf(piece, sizeof(piece), "%02x", data[i]);
    out += piece;
  }
  return out;
}

}  // namespace

extern "C" {

// Whether the VM library is loaded yet, and whether the test VM has been
// created (it writes its record then), as the splash is shown.
__declspec(dllexport) void SplashInit() {
  const bool vmLoaded = GetModuleHandleA("jvm.dll") != nullptr;
  const bool vmCreated = GetFileAttributesA("testvm-options.txt") != INVALID_FILE_ATTRIBUTES;
  Record(std::string("init vm-loaded=") + (vmLoaded ? "1" : "0") + " vm-created=" + (vmCreated ? "1" : "0"));
}

// The size and the first bytes of the image; 1 (shown) for a PNG, 0 otherwise.
__declspec(dllexport) int SplashLoadMemory(void* data, int size) {
  const int head = size < 8 ? size : 8;
  Record("memory " + std::to_string(size) + " " + Hex(static_cast<const unsigned char*>(data), head));
  return size >= 8 && static_cast<const unsigned char*>(data)[0] == 0x89 ? 1 : 0;
}

__declspec(dllexport) void SplashSetFileJarName(const char* fileName, const char* jarName) {
  Record(std::string("names ") + (fileName != nullptr ? fileName : "(null)") + " | " +
         (jarName != nullptr ? jarName : "(null)"));
}

__declspec(dllexport) void SplashClose() { Record("close"); }

}  // extern "C"
