// The fake desktop: what the windowed launcher would show, write and ask.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "os/desktop.h"

namespace fake {

struct DesktopState {
  bool windowed = false;
  bool console = true;
  bool interactive = true;
  bool boxesShown = true;  // false: every box fails to show
  std::vector<std::pair<os::BoxKind, std::string>> boxes;
  // The title each box was given ("": the executable's file name).
  std::vector<std::string> boxTitles;
  // (target, text) of every WriteDiagnosticText
  std::vector<std::pair<std::string, std::string>> diagnostics;
  std::vector<std::string> publishedInstances;
  std::vector<std::string> foregroundRequests;
};

DesktopState& Desktop();

}  // namespace fake
