// The console of a service process: allocating it, its screen buffer (read
// back and cleared for failure reports) and console control events.
#pragma once

#include <cstdint>

namespace os {

// False with the last error set.
bool AllocateConsole();
// Standard input on "CONIN$" ("r"), output and error on "CONOUT$" ("a").
// Results are not examined: an unusable console drops the writes.
void ReopenStandardStreamsOnConsole();

struct ScreenInfo {
  int width = 0;
  int height = 0;
  std::uint16_t attributes = 0;
};
// The standard output's screen buffer; false with the last error set.
bool ReadScreenInfo(ScreenInfo& info);
// The characters of rowCount rows from firstRow, width per row, into
// characters (rowCount * width bytes; a character beyond ASCII is '?').
// False with the last error set.
bool ReadScreenRows(int firstRow, int rowCount, int width, char* characters);
// Blanks cellCount cells from 0,0 with spaces, or fills their attributes.
bool BlankScreen(std::uint32_t cellCount);
bool FillScreenAttributes(std::uint16_t attributes, std::uint32_t cellCount);

constexpr std::uint32_t kCtrlLogoffEvent = 5;
// Handled events are not passed on to handlers added earlier.
using ConsoleEventHandler = bool (*)(std::uint32_t event);
bool AddConsoleEventHandler(ConsoleEventHandler handler);

}  // namespace os
