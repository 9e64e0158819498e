#include "os/desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include "os/posix/posix_util.h"

namespace os {

// The Linux launcher has no windowed form: its reports stay on the streams.
bool IsWindowedLauncher() { return false; }
bool HasConsole() { return true; }
bool OnInteractiveDesktop() { return false; }

bool ShowMessageBox(BoxKind, const std::string& text, const std::string&) {
  const std::string line = text + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  return true;
}

void WriteDiagnosticText(const std::string& target, const std::string& text) {
  const posix::Fd file(open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  const int into = file ? file.Get() : STDERR_FILENO;
  [[maybe_unused]] const ssize_t written = write(into, text.data(), text.size());
}

void PublishInstance(const std::string&) {}
void BringInstanceToForeground(const std::string&) {}

}  // namespace os
