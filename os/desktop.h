// The desktop side of the Windows launchers: message boxes in place of a
// console for the windowed launcher, its diagnostic lines, and the window of
// the single running instance.
#pragma once

#include <string>

namespace os {

enum class BoxKind { Information, Error };

// Whether the executable is the windowed launcher (built for the GUI
// subsystem); false for the console launchers and on POSIX.
bool IsWindowedLauncher();

// Whether the process is attached to a console.
bool HasConsole();

// Whether the process runs on a desktop a user sees; false in a service's
// window station, where a message box would wait for a click no one gives.
bool OnInteractiveDesktop();

// Shows text in a message box titled with the executable's file name, with
// the icon of kind, and returns when it is closed; false when no box could
// be shown. With the variable CORVID_TEST_MESSAGE_BOXES naming a file that
// can be appended to, the box is written there as one line instead of shown.
// title names the box; empty, the executable's file name does.
bool ShowMessageBox(BoxKind kind, const std::string& text, const std::string& title);

// Appends text to the file named by target; when it can't be opened, the
// text goes to the debugger output.
void WriteDiagnosticText(const std::string& target, const std::string& text);

// Makes this process findable as the running instance of name (the
// single-instance mutex's name) for BringInstanceToForeground. Failures are
// ignored: the single instance holds without it.
void PublishInstance(const std::string& name);

// Brings the main window of the process published for name to the
// foreground (restoring it when minimised), when there are both.
void BringInstanceToForeground(const std::string& name);

}  // namespace os
