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

// The words java (JDK 9 and later) puts before its command line's from
// JDK_JAVA_OPTIONS, after printing its "NOTE: Picked up" line on standard
// error, as java does whenever the variable is set: white space separates,
// '...' or "..." quote (no escapes). False after reporting, in java's words,
// what java refuses there: an unmatched quote, the options that name the
// main class or end without running it (also inside an argument file the
// variable names), and a main class.
bool ReadJdkJavaOptions(std::vector<std::string>& words);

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
// a dotted name, as classes in named modules are in packages. %JAVA_HOME%
// in MainJar names javaHome.
MainTarget ReadMainTarget(const std::string& javaHome);

// The target of this run, as CreateJavaVm settled it (the jar's path as it
// went onto the class path).
const MainTarget& CurrentMainTarget();

// The application's arguments, as the main call receives them: the leading
// words, then the given ones or, when there are none, AppOptions' words.
std::vector<std::string> ApplicationArguments(int count, const char* const* arguments);

// The command line's arguments, recorded before the VM is created so that
// sun.java.command can name them.
void RecordCommandArguments(int count, const char* const* arguments);

// The VM's options as PrepareVmOptions builds them, each once.
struct PreparedVmOptions {
  // The translated options, in order, without any -Djava.class.path=.
  std::vector<std::string> options;
  // The class path's entries, joined into its option only when the option
  // records are made; none when nothing sets a class path.
  std::optional<std::vector<std::string>> classPath;
  // The -Djdk.module.main= of a main class in a module; "" for none.
  std::string mainModuleOption;
  // The sun.java.command option; "" when the options set it.
  std::string javaCommand;
  // The last -splash: value, if any.
  std::optional<std::string> splashImage;
};

// Turns the words of JvmOptions into the VM's options: translated; the
// class path made of the jar (MainJar), the configured entries (else the
// last -Djava.class.path= of the words) and the class path options'
// values; the main module; the command. absolutePaths resolves the added
// paths against the current directory (the VM will see another user.dir).
// False after reporting.
bool PrepareVmOptions(const std::vector<std::string>& words, const std::vector<std::string>& configuredClassPath,
                      bool absolutePaths, const std::string& javaHome, PreparedVmOptions& prepared);

}  // namespace corvid
