#include "jvm/java_options.h"

#include <cstring>

#include "base/config.h"
#include "base/report.h"
#include "base/text.h"
#include "formats/slots.h"
#include "jvm/class_path.h"
#include "os/console.h"
#include "os/directory.h"
#include "os/file_reading.h"
#include "os/process.h"

namespace corvid {

namespace {

std::vector<std::string> gCommandArguments;
bool gCommandArgumentsRecorded = false;

bool IsFileSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The java command's white-space module options; each becomes its "="
// form, which is what the invocation interface takes ("-p" is the short
// name of --module-path).
constexpr const char* kModuleOptions[] = {
    "--module-path",  "-p",          "--upgrade-module-path", "--add-modules", "--enable-native-access",
    "--limit-modules", "--add-exports", "--add-opens",        "--add-reads",   "--patch-module",
};

bool IsModuleOption(const std::string& option) {
  for (const char* name : kModuleOptions) {
    if (option == name) return true;
  }
  return false;
}

bool IsClassPathOption(const std::string& option) {
  return option == "-cp" || option == "-classpath" || option == "--class-path";
}

// Old spellings the java command still turns into VM options.
struct Rename {
  const char* from;
  const char* to;
};
constexpr Rename kRenames[] = {
    {"-verbosegc", "-verbose:gc"},
    {"-t", "-Xt"},
    {"-tm", "-Xtm"},
    {"-debug", "-Xdebug"},
    {"-noclassgc", "-Xnoclassgc"},
    {"-Xfuture", "-Xverify:all"},
    {"-verify", "-Xverify:all"},
    {"-verifyremote", "-Xverify:remote"},
    {"-noverify", "-Xverify:none"},
    {"-Xdiag", "-Dsun.java.launcher.diag=true"},
    {"--show-module-resolution", "-Djdk.module.showModuleResolution=true"},
};

// Options of the java command that do something other than start the
// application (or start it some other way); the reason says what to do.
struct Refusal {
  const char* option;
  bool prefix;  // also every option that begins with it
  const char* reason;
};
constexpr Refusal kRefusals[] = {
    {"-jar", false, "name the jar in MainJar instead"},
    {"-m", false, "name module/class in MainClass instead"},
    {"--module", false, "name module/class in MainClass instead"},
    {"--module=", true, "name module/class in MainClass instead"},
    {"--source", false, "Corvid starts compiled classes, not source files"},
    {"--source=", true, "Corvid starts compiled classes, not source files"},
    {"-version", false, "it prints the version and ends; the application would not run"},
    {"--version", false, "it prints the version and ends; the application would not run"},
    {"-fullversion", false, "it prints the version and ends; the application would not run"},
    {"--full-version", false, "it prints the version and ends; the application would not run"},
    {"-showversion", false, "the java command prints the version before the application; Corvid does not"},
    {"--show-version", false, "the java command prints the version before the application; Corvid does not"},
    {"-help", false, "it prints help and ends; the application would not run"},
    {"--help", false, "it prints help and ends; the application would not run"},
    {"-h", false, "it prints help and ends; the application would not run"},
    {"-?", false, "it prints help and ends; the application would not run"},
    {"-X", false, "it prints help and ends; the application would not run"},
    {"--help-extra", false, "it prints help and ends; the application would not run"},
    {"--dry-run", false, "it creates the VM and ends without running the application"},
    {"--list-modules", false, "it prints the modules and ends; the application would not run"},
    {"--describe-module", false, "it prints a module and ends; the application would not run"},
    {"--describe-module=", true, "it prints a module and ends; the application would not run"},
    {"-d", false, "it prints a module and ends; the application would not run"},
    {"--validate-modules", false, "it checks the modules and ends; the application would not run"},
    {"--show-resolved-modules", false, "it is the java command's report; use --show-module-resolution"},
    {"-XshowSettings", false, "it is the java command's report of its settings"},
    {"-XshowSettings:", true, "it is the java command's report of its settings"},
    {"-checksource", false, "no longer supported"},
    {"-cs", false, "no longer supported"},
    {"-noasyncgc", false, "no longer supported"},
};

const Refusal* FindRefusal(const std::string& option) {
  for (const Refusal& refusal : kRefusals) {
    const std::size_t length = std::strlen(refusal.option);
    if (refusal.prefix ? option.compare(0, length, refusal.option) == 0 : option == refusal.option) return &refusal;
  }
  return nullptr;
}

bool Refuse(const std::string& option, const std::string& reason) {
  ReportError(gConfig.MsgJavaOption, (option + " (" + reason + ")").c_str());
  return false;
}

// "@file" arguments replaced by the file's words, as the java command
// expands its command line.
bool ExpandArgumentFiles(const std::vector<std::string>& options, std::vector<std::string>& expanded) {
  bool expanding = true;
  for (const std::string& option : options) {
    if (!expanding || option.size() < 2 || option[0] != '@') {
      if (option == "--disable-@files") {
        expanding = false;
        continue;
      }
      expanded.push_back(option);
      continue;
    }
    if (option[1] == '@') {
      expanded.push_back(option.substr(1));
      continue;
    }
    const std::string path = os::NativePathText(option.substr(1));
    std::string content;
    if (!os::ReadFileBytes(path, kMaxArgumentFileBytes + 1, content)) {
      ReportInternalError(gConfig.MsgAccessError, path.c_str());
      return false;
    }
    if (content.size() > kMaxArgumentFileBytes) {
      return Refuse(option, "the argument file is larger than " + std::to_string(kMaxArgumentFileBytes) + " bytes");
    }
    // The file's words are not expanded again: argument files don't nest.
    for (std::string& word : ParseArgumentFile(content)) {
      if (word == "--disable-@files") {
        expanding = false;
        continue;
      }
      expanded.push_back(std::move(word));
    }
  }
  return true;
}

std::vector<std::string> SplitList(const std::string& list, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(separator, start);
    const std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

bool IsWildcardJarName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail == "jar" || tail == "JAR";
}

// A class path entry whose last part is "*" stands for the jars in that
// folder, as in the java command's class path options.
void AppendClassPathEntry(const std::string& entry, bool absolutePaths, std::vector<std::string>& pieces) {
  const std::string native = os::NativePathText(entry);
  const char separator = os::PathSeparator();
  const bool wildcard = native == "*" || (native.size() >= 2 && native.back() == '*' &&
                                          (native[native.size() - 2] == separator || native[native.size() - 2] == '/'));
  if (!wildcard) {
    pieces.push_back(absolutePaths ? AbsoluteEntry(native) : native);
    return;
  }
  const std::string prefix = native.substr(0, native.size() - 1);
  const std::string folder = prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1);
  os::DirectoryEntry item;
  const os::DirectoryListing listing(os::OpenDirectoryListing(folder, item));
  if (!listing) return;
  do {
    if (!item.isDirectory && IsWildcardJarName(item.name)) {
      const std::string path = prefix + item.name;
      pieces.push_back(absolutePaths ? AbsoluteEntry(path) : path);
    }
  } while (os::ReadNextDirectoryEntry(listing.Get(), item));
}

std::string JoinedCommand(const std::string& what, const std::vector<std::string>& arguments) {
  std::string command = what;
  for (const std::string& argument : arguments) command += " " + argument;
  return command;
}

constexpr const char* kJdkJavaOptions = "JDK_JAVA_OPTIONS";

// The options java stops at (they name the main class, or end without
// running it); it refuses them in JDK_JAVA_OPTIONS.
bool IsTerminalOption(const std::string& word) {
  static constexpr const char* kTerminal[] = {"-jar",     "-m",     "--module",      "--dry-run",   "-h",
                                              "-?",       "-help",  "--help",        "-X",          "--help-extra",
                                              "-version", "--version", "-fullversion", "--full-version"};
  for (const char* option : kTerminal) {
    if (word == option) return true;
  }
  return word.compare(0, 9, "--module=") == 0;
}

// java's options whose value is the next word.
bool TakesNextWord(const std::string& word) {
  return IsModuleOption(word) || IsClassPathOption(word) || word == "--describe-module" || word == "-d" ||
         word == "--source";
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Follows java's reading of JDK_JAVA_OPTIONS: which words take the next one
// as their value, so that a word without "-" elsewhere is a main class.
class EnvironmentWordCheck {
 public:
  // False after reporting; from names the argument file the word came from.
  bool Check(const std::string& word, const std::string& from = std::string()) {
    if (IsTerminalOption(word)) {
      const std::string where = from.empty() ? std::string() : " in " + from;
      ReportError("%s", ("Error: Option " + word + where + " is not allowed in environment variable " +
                         kJdkJavaOptions).c_str());
      return false;
    }
    if (!word.empty() && word[0] == '-') {
      valueNext_ = TakesNextWord(word);
      return true;
    }
    if (!valueNext_) {
      ReportError("%s", (std::string("Error: Cannot specify main class in environment variable ") + kJdkJavaOptions)
                            .c_str());
      return false;
    }
    valueNext_ = false;
    return true;
  }

 private:
  bool valueNext_ = false;
};

}  // namespace

bool ReadJdkJavaOptions(std::vector<std::string>& words) {
  words.clear();
  const auto value = os::ReadEnvironmentVariable(kJdkJavaOptions);
  if (!value) return true;
  os::WriteStandardError(std::string("NOTE: Picked up ") + kJdkJavaOptions + ": " + *value + "\n");
  const std::string& text = *value;
  EnvironmentWordCheck check;
  bool expanding = true;
  // Each word is checked as soon as it is read, so the report names the
  // first fault, as java's does.
  const auto checkWord = [&check, &expanding](const std::string& word) {
    if (word == "--disable-@files") expanding = false;
    if (!expanding || word.size() < 2 || word[0] != '@') return check.Check(word);
    if (word[1] == '@') return check.Check(word.substr(1));
    // The file's words are checked here; TranslateJavaOptions expands it
    // (and reports a file it can't read).
    std::string content;
    if (!os::ReadFileBytes(os::NativePathText(word.substr(1)), kMaxArgumentFileBytes + 1, content)) return true;
    for (const std::string& inFile : ParseArgumentFile(content)) {
      if (inFile == "--disable-@files") expanding = false;
      if (!check.Check(inFile, word)) return false;
    }
    return true;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsCSpace(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    while (i < text.size() && !IsCSpace(text[i])) {
      if (text[i] != '"' && text[i] != '\'') {
        word += text[i++];
        continue;
      }
      const std::size_t close = text.find(text[i], i + 1);
      if (close == std::string::npos) {
        ReportError("%s", (std::string("Error: Unmatched quote in environment variable ") + kJdkJavaOptions).c_str());
        return false;
      }
      word += text.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    if (!checkWord(word)) return false;
    words.push_back(word);
  }
  return true;
}

std::vector<std::string> ParseArgumentFile(std::string_view content) {
  enum class State { FindNext, InToken, InQuote, InEscape, InComment, SkipLeadingSpace };
  std::vector<std::string> words;
  State state = State::FindNext;
  char quote = '"';
  // The committed pieces of the word and the run since the last quote or
  // escape: as in the java command, a "#" inside an unquoted run drops that
  // run but keeps what was committed.
  std::string committed;
  bool hasCommitted = false;
  std::string run;
  const auto finishWord = [&]() {
    words.push_back(committed + run);
    committed.clear();
    run.clear();
    hasCommitted = false;
    state = State::FindNext;
  };
  const auto commitRun = [&]() {
    committed += run;
    run.clear();
    hasCommitted = true;
  };
  for (const char c : content) {
    if (state == State::FindNext || state == State::SkipLeadingSpace) {
      if (IsFileSpace(c)) continue;
      state = state == State::FindNext ? State::InToken : State::InQuote;
    } else if (state == State::InEscape) {
      if (c == '\n' || c == '\r') {
        state = State::SkipLeadingSpace;
        continue;
      }
      switch (c) {
        case 'n': committed += '\n'; break;
        case 'r': committed += '\r'; break;
        case 't': committed += '\t'; break;
        case 'f': committed += '\f'; break;
        default: committed += c; break;
      }
      hasCommitted = true;
      state = State::InQuote;
      continue;
    } else if (state == State::InComment) {
      if (c == '\n' || c == '\r') state = State::FindNext;
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\f':
        if (state == State::InQuote) {
          run += c;
          break;
        }
        finishWord();
        break;
      case '\n':
      case '\r':
        finishWord();
        break;
      case '#':
        if (state == State::InQuote) {
          run += c;
          break;
        }
        run.clear();
        state = State::InComment;
        break;
      case '\\':
        if (state != State::InQuote) {
          run += c;
          break;
        }
        commitRun();
        state = State::InEscape;
        break;
      case '\'':
      case '"':
        if (state == State::InQuote && c != quote) {
          run += c;
          break;
        }
        commitRun();
        if (state == State::InToken) {
          quote = c;
          state = State::InQuote;
        } else {
          state = State::InToken;
        }
        break;
      default:
        run += c;
        break;
    }
  }
  // A last word without a line break after it counts when it holds text.
  if ((state == State::InToken || state == State::InQuote) && (hasCommitted || !run.empty())) {
    const std::string word = committed + run;
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

bool TranslateJavaOptions(const std::vector<std::string>& options, JavaOptions& result) {
  std::vector<std::string> expanded;
  if (!ExpandArgumentFiles(options, expanded)) return false;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const std::string& option = expanded[i];
    // As the java command reads a white-space option: the next word is its
    // value unless it is an option itself.
    const bool hasNext = i + 1 < expanded.size() && (expanded[i + 1].empty() || expanded[i + 1][0] != '-');
    if (IsModuleOption(option)) {
      if (!hasNext || expanded[i + 1].empty()) return Refuse(option, "it needs a value as its next word");
      result.vmOptions.push_back((option == "-p" ? std::string("--module-path") : option) + "=" + expanded[++i]);
      continue;
    }
    if (IsClassPathOption(option)) {
      if (!hasNext) return Refuse(option, "it needs a value as its next word");
      result.classPath.push_back(expanded[++i]);
      continue;
    }
    if (option.compare(0, 13, "--class-path=") == 0) {
      result.classPath.push_back(option.substr(13));
      continue;
    }
    if (const Refusal* refusal = FindRefusal(option)) return Refuse(option, refusal->reason);
    // The java command picks the VM by these; here JvmPath has picked it.
    if (option == "-server" || option == "-client") continue;
    bool renamed = false;
    for (const Rename& rename : kRenames) {
      if (option == rename.from) {
        result.vmOptions.emplace_back(rename.to);
        renamed = true;
        break;
      }
    }
    if (renamed) continue;
    if (option.compare(0, 3, "-ss") == 0 || option.compare(0, 4, "-oss") == 0 || option.compare(0, 3, "-ms") == 0 ||
        option.compare(0, 3, "-mx") == 0) {
      result.vmOptions.push_back("-X" + option.substr(1));
      continue;
    }
    if (option.compare(0, 8, "-splash:") == 0) {
      result.splashImage = option.substr(8);
      continue;
    }
    if (option.compare(0, 19, "-Dsun.java.command=") == 0) result.setsJavaCommand = true;
    result.vmOptions.push_back(option);
  }
  return true;
}

MainTarget ReadMainTarget(const std::string& javaHome) {
  MainTarget target;
  if (!gConfig.MainJar.empty()) {
    target.kind = MainKind::Jar;
    target.what = os::NativePathText(ExpandVariables(gConfig.MainJar.c_str(), javaHome));
    return target;
  }
  const std::string dotted = gConfig.MainClassText.empty() ? std::string() : DescrambleText(gConfig.MainClassText.c_str());
  const std::size_t slash = dotted.find('/');
  if (slash != std::string::npos && slash > 0 && dotted.find('/', slash + 1) == std::string::npos) {
    const std::string className = dotted.substr(slash + 1);
    if (className.empty() || className.find('.') != std::string::npos) {
      target.kind = MainKind::Module;
      target.module = dotted.substr(0, slash);
      target.what = className.empty() ? target.module : dotted;
      return target;
    }
  }
  target.what = gConfig.MainClass;
  for (char& c : target.what) {
    if (c == '/') c = '.';
  }
  return target;
}

const MainTarget& CurrentMainTarget() { return gJava.Target; }

std::vector<std::string> ApplicationArguments(int count, const char* const* arguments) {
  std::vector<std::string> all;
  if (!gConfig.LeadingAppOptions.empty()) {
    const ArgList leading = SplitArguments(gConfig.LeadingAppOptions.c_str());
    all.assign(leading.args.begin(), leading.args.end());
  }
  if (count <= 0) {
    const ArgList options = SplitArguments(gConfig.AppOptions.c_str());
    all.insert(all.end(), options.args.begin(), options.args.end());
  } else {
    for (int i = 0; i < count; ++i) all.emplace_back(arguments[i] != nullptr ? arguments[i] : "");
  }
  return all;
}

void RecordCommandArguments(int count, const char* const* arguments) {
  gCommandArguments.clear();
  for (int i = 0; i < count; ++i) gCommandArguments.emplace_back(arguments[i] != nullptr ? arguments[i] : "");
  gCommandArgumentsRecorded = true;
}

bool PrepareVmOptions(const std::vector<std::string>& words, const std::vector<std::string>& configuredClassPath,
                      bool absolutePaths, const std::string& javaHome, PreparedVmOptions& prepared) {
  // An empty word (a doubled space, a reference to nothing) asks for
  // nothing; it must not become a white-space option's value.
  std::vector<std::string> given;
  for (const std::string& word : words) {
    if (!word.empty()) given.push_back(word);
  }
  JavaOptions translated;
  if (!TranslateJavaOptions(given, translated)) return false;
  gJava.Target = ReadMainTarget(javaHome);

  const char listSeparator = os::ClassPathSeparator();
  static const std::string kClassPathPrefix = "-Djava.class.path=";
  // The last -Djava.class.path= of the options counts, as the VM takes the
  // last; configured entries take its place.
  std::optional<std::string> written;
  prepared.options.clear();
  for (std::string& option : translated.vmOptions) {
    if (option.compare(0, kClassPathPrefix.size(), kClassPathPrefix) == 0) {
      written = option.substr(kClassPathPrefix.size());
    } else {
      prepared.options.push_back(std::move(option));
    }
  }
  std::vector<std::string> entries;
  if (gJava.Target.kind == MainKind::Jar) {
    if (absolutePaths) gJava.Target.what = AbsoluteEntry(gJava.Target.what);
    entries.push_back(gJava.Target.what);
  }
  if (!configuredClassPath.empty()) {
    entries.insert(entries.end(), configuredClassPath.begin(), configuredClassPath.end());
  } else if (written && !written->empty()) {
    // As written, empty entries included: the VM reads those as the
    // current directory.
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = written->find(listSeparator, start);
      entries.push_back(written->substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const std::string& value : translated.classPath) {
    for (const std::string& entry : SplitList(value, listSeparator)) AppendClassPathEntry(entry, absolutePaths, entries);
  }
  prepared.classPath.reset();
  if (gJava.Target.kind == MainKind::Jar || !translated.classPath.empty() || !configuredClassPath.empty() || written) {
    prepared.classPath = std::move(entries);
  }

  prepared.mainModuleOption =
      gJava.Target.kind == MainKind::Module ? "-Djdk.module.main=" + gJava.Target.module : std::string();
  prepared.javaCommand.clear();
  if (!translated.setsJavaCommand) {
    std::vector<std::string> arguments = gCommandArguments;
    if (gRunMode.load() == RunMode::Service || !gCommandArgumentsRecorded) {
      arguments = SplitArguments(gRunMode.load() == RunMode::Service ? gConfig.ServiceAppOptions.c_str() : "").args;
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    const std::vector<std::string> all =
        ApplicationArguments(static_cast<int>(pointers.size()), pointers.empty() ? nullptr : pointers.data());
    prepared.javaCommand = "-Dsun.java.command=" + JoinedCommand(gJava.Target.what, all);
  }
  prepared.splashImage = translated.splashImage;
  return true;
}

}  // namespace corvid
