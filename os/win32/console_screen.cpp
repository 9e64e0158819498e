#include "os/console_screen.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace os {

namespace {

std::atomic<ConsoleEventHandler> gHandler{nullptr};

BOOL WINAPI HandlerTrampoline(DWORD event) {
  const ConsoleEventHandler handler = gHandler.load();
  return handler != nullptr && handler(event) ? TRUE : FALSE;
}

HANDLE Output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool AllocateConsole() { return ::AllocConsole() != FALSE; }

void ReopenStandardStreamsOnConsole() {
  std::freopen("CONIN$", "r", stdin);
  std::freopen("CONOUT$", "a", stdout);
  std::freopen("CONOUT$", "a", stderr);
}

bool ReadScreenInfo(ScreenInfo& info) {
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  if (!::GetConsoleScreenBufferInfo(Output(), &buffer)) return false;
  info.width = buffer.dwSize.X;
  info.height = buffer.dwSize.Y;
  info.attributes = buffer.wAttributes;
  return true;
}

bool ReadScreenRows(int firstRow, int rowCount, int width, char* characters) {
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(width));
  const COORD size = {static_cast<SHORT>(width), static_cast<SHORT>(rowCount)};
  const COORD origin = {0, 0};
  SMALL_RECT region = {0, static_cast<SHORT>(firstRow), static_cast<SHORT>(width - 1),
                       static_cast<SHORT>(firstRow + rowCount - 1)};
  if (!::ReadConsoleOutputW(Output(), cells.data(), size, origin, &region)) return false;
  // One byte a cell: a character beyond ASCII has no byte of its own in the
  // launcher's UTF-8 and reads as '?'.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const WCHAR c = cells[i].Char.UnicodeChar;
    characters[i] = c < 0x80 ? static_cast<char>(c) : '?';
  }
  return true;
}

bool BlankScreen(std::uint32_t cellCount) {
  DWORD written = 0;
  return ::FillConsoleOutputCharacterW(Output(), L' ', cellCount, COORD{0, 0}, &written) != FALSE;
}

bool FillScreenAttributes(std::uint16_t attributes, std::uint32_t cellCount) {
  DWORD written = 0;
  return ::FillConsoleOutputAttribute(Output(), attributes, cellCount, COORD{0, 0}, &written) != FALSE;
}

bool AddConsoleEventHandler(ConsoleEventHandler handler) {
  gHandler = handler;
  return ::SetConsoleCtrlHandler(HandlerTrampoline, TRUE) != FALSE;
}

}  // namespace os
