// What the java command accepts beyond the VM's own options: argument
// files, the class path options, the two-token module options, the main
// class in a module or a jar's manifest, and the properties that name the
// application to tools. Translated here, before the VM is created, into
// what the invocation interface takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvm/java_state.h"

namespace corvid {

// The largest argument file read; java's own bound is far above anything
// written by hand, so a bigger file is a mistake, not a configuration.
constexpr std::size_t kMaxArgumentFileBytes = 16u * 1024u * 1024u;

// The words of an argument file, by the java command's rules: white space
// (space, tab, line breaks, form feed) separates; '...' or "..." quote, a
// line break ends a quote; inside quotes "\" escapes (\n \r \t \f, any other
// character stands for itself) and "\" at the end of a line joins the next
// line without its leading white space; "#" outside quotes starts a comment
// to the end of the line.
std::vector<std::string> ParseArgumentFile(std::string_view content);

// The options after translation.
struct JavaOptions {
  // For the VM, in order.
  std::vector<std::string> vmOptions;
  // The values of -cp, -classpath, --class-path, in order.
  std::vector<std::string> classPath;
  bool setsJavaCommand = false;
  // The value of the last -splash:, which the java command takes for itself
  // (the VM refuses it); an empty value asks for no splash at all.
  std::optional<std::string> splashImage;
};

// Expands "@file" arguments (relative to the current directory, not nested;
// "@@x" stands for "@x"; --disable-@files ends expansion) and translates the
// java command's forms. False after the bad option or file was reported.
bool TranslateJavaOptions(const std::vector<std::string>& options, JavaOptions& result);

// From MainJar (when set) or the main class: "module/class" names a class
// in a named module. A class name never holds exactly one "/" followed by
// a dotted name, as classes in named modules are in packages.
MainTarget ReadMainTarget();

// The target of this run, as CreateJavaVm settled it (the jar's path as it
// went onto the class path).
const MainTarget& CurrentMainTarget();

// The application's arguments, as the main call receives them: the leading
// words, then the given ones or, when there are none, AppOptions' words.
std::vector<std::string> ApplicationArguments(int count, const char* const* arguments);

// The command line's arguments, recorded before the VM is created so that
// sun.java.command can name them.
void RecordCommandArguments(int count, const char* const* arguments);

// Turns the split options into the VM's list: translated, the class path
// option made of the jar (MainJar), the configured entries and the class
// path options' values, and the main module; javaCommand is the
// sun.java.command option, empty when the options set it; splashImage the
// last -splash: value, if any. absolutePaths resolves the added paths
// against the current directory (the VM will see another user.dir). False
// after reporting.
bool PrepareVmOptions(const std::vector<std::string>& split, bool absolutePaths, std::vector<std::string>& options,
                      std::string& javaCommand, std::optional<std::string>& splashImage);

}  // namespace corvid
