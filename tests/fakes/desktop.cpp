#include "os/desktop.h"

#include "tests/fakes/fake_desktop.h"
#include "tests/fakes/fake_os.h"

namespace fake {
namespace {
DesktopState gDesktop;
const ResetHook gReset([] { gDesktop = DesktopState(); });
}  // namespace
DesktopState& Desktop() { return gDesktop; }
}  // namespace fake

namespace os {
bool IsWindowedLauncher() { return fake::Desktop().windowed; }
bool HasConsole() { return fake::Desktop().console; }
bool OnInteractiveDesktop() { return fake::Desktop().interactive; }
bool ShowMessageBox(BoxKind kind, const std::string& text, const std::string& title) {
  if (!fake::Desktop().boxesShown) return false;
  fake::Desktop().boxes.emplace_back(kind, text);
  fake::Desktop().boxTitles.push_back(title);
  return true;
}
void WriteDiagnosticText(const std::string& target, const std::string& text) {
  fake::Desktop().diagnostics.emplace_back(target, text);
}
void PublishInstance(const std::string& name) { fake::Desktop().publishedInstances.push_back(name); }
void BringInstanceToForeground(const std::string& name) { fake::Desktop().foregroundRequests.push_back(name); }
}  // namespace os
