#include "pack/image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "formats/bytes.h"
#include "formats/slots.h"
#include "pack/archive_writer.h"
#include "pack/deb_package.h"
#include "pack/external_tool.h"
#include "pack/host_files.h"
#include "pack/jar_manifest.h"
#include "pack/msi_package.h"
#include "pack/pack_tool.h"
#include "pack/settings.h"

namespace corvid::pack {

const char* const kImageUsage =
    "       corvid-pack --image DIR --launcher IN [--launcher IN] --jar JAR... [--name NAME]\n"
    "                   [--runtime jlink|DIR] [--jdk HOME] [--add-modules M,...] [--ini FILE]\n"
    "                   [--config FILE] [--set Field=Value]... [--main-jar JAR] [--icon FILE.ico]\n"
    "                   [--sign CERT --key KEY [--pass-file FILE] [--timestamp URL]]\n"
    "                   [--zip FILE] [--tar-gz FILE] [--deb FILE] [--msi FILE]\n"
    "                   [--version V] [--maintainer TEXT] [--description TEXT]\n";

const char* const kImageHelp =
    "\n"
    "An application image (--image), one folder that runs wherever it is moved:\n"
    "  --image DIR          the folder to make (new or empty; a failure leaves none)\n"
    "  --jar JAR            a jar for lib/ (repeatable; the first, or --main-jar, names the MainClass)\n"
    "  --name NAME          the launchers' and packages' name (default: DIR's last part)\n"
    "  --runtime jlink|DIR  the private runtime: made with the JDK's jlink (default), or DIR copied\n"
    "  --jdk HOME           the JDK whose jdeps and jlink make it (default JAVA_HOME, then jlink on PATH)\n"
    "  --add-modules M,...  modules added to those jdeps finds for the jars\n"
    "  --ini FILE           an INI file beside the launchers\n"
    "  --zip FILE           the image also as a .zip\n"
    "  --tar-gz FILE        the image also as a .tar.gz\n"
    "  --deb FILE           a Debian package of a Linux image (the image under /opt/NAME)\n"
    "  --msi FILE           a Windows installer of a Windows image, made with wixl\n"
    "  --maintainer TEXT    the package's maintainer (Debian: \"Name <address>\"; the MSI's manufacturer)\n"
    "  --description TEXT   the package's description\n"
    "  (--version V after --image gives the packages' version)\n";

namespace {

namespace fs = std::filesystem;

// Options only an image takes: given without --image, they ask for one.
const char* const kImageOnlyOptions[] = {"--image",   "--jar",     "--name",  "--runtime",    "--jdk",
                                         "--add-modules", "--ini", "--zip",   "--tar-gz",     "--deb",
                                         "--msi",     "--maintainer", "--description"};

// Where the image keeps its runtime, and where the launcher looks for the
// VM library there: relative paths, against the launcher's own folder,
// which it makes current at start.
constexpr const char* kRuntimeFolder = "runtime";
constexpr const char* kLibFolder = "lib";
constexpr const char* kLinuxJvmPath = "runtime/lib/server/libjvm.so";
constexpr const char* kWindowsJvmPath = "runtime\\bin\\server\\jvm.dll;runtime\\bin\\client\\jvm.dll";
constexpr const char* kJlinkHint = "give --jdk HOME, set JAVA_HOME or put the JDK's bin folder on PATH";

constexpr std::uint16_t kPeMachineI386 = 0x014C;
constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
constexpr std::uint16_t kPeSubsystemGui = 2;

struct ImageOptions {
  std::string image, name, runtime, jdk, addModules, ini, config, mainJar, icon;
  std::string zip, tarGz, deb, msi;
  std::vector<std::string> launchers, jars, sets;
  SignOptions sign;
  PackageOptions package;
};

// A launcher as read before packing.
struct LauncherKind {
  LauncherFormat format = LauncherFormat::Elf;
  bool wide = false;
  bool windowed = false;
  std::uint16_t machine = 0;
};

// A folder of this run's own, removed with everything in it at the end.
class ScratchFolder {
 public:
  ~ScratchFolder() {
    std::error_code code;
    if (!path_.empty()) fs::remove_all(fs::u8path(path_), code);
  }
  bool Create(std::string& error) {
    std::error_code code;
    const fs::path base = fs::temp_directory_path(code);
    if (code) {
      error = "no temporary folder: " + code.message();
      return false;
    }
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = getpid();
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = base / ("corvid-pack-" + std::to_string(pid) + "-" + std::to_string(attempt));
      if (fs::create_directory(candidate, code)) {
        path_ = candidate.u8string();
        return true;
      }
    }
    error = "cannot create a folder in " + base.u8string();
    return false;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool IsModuleList(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == ',' || c == '$';
    if (!ok) return false;
  }
  return true;
}

bool ParseImageOptions(const std::vector<std::string>& args, ImageOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string& into, bool once) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      if (once && !into.empty()) {
        error = a + " is given twice";
        return false;
      }
      into = args[++i];
      if (into.empty()) {
        error = a + " needs a non-empty value";
        return false;
      }
      return true;
    };
    auto many = [&](std::vector<std::string>& into) {
      std::string value;
      if (!next(value, false)) return false;
      into.push_back(value);
      return true;
    };
    struct Single {
      const char* option;
      std::string* into;
    };
    const Single singles[] = {
        {"--image", &options.image},           {"--name", &options.name},
        {"--runtime", &options.runtime},       {"--jdk", &options.jdk},
        {"--add-modules", &options.addModules}, {"--ini", &options.ini},
        {"--config", &options.config},         {"--main-jar", &options.mainJar},
        {"--icon", &options.icon},             {"--zip", &options.zip},
        {"--tar-gz", &options.tarGz},          {"--deb", &options.deb},
        {"--msi", &options.msi},               {"--version", &options.package.version},
        {"--maintainer", &options.package.maintainer}, {"--description", &options.package.description},
        {"--sign", &options.sign.certificate}, {"--key", &options.sign.key},
        {"--pass-file", &options.sign.passFile}, {"--timestamp", &options.sign.timestampUrl},
    };
    const auto single = std::find_if(std::begin(singles), std::end(singles),
                                     [&](const Single& s) { return a == s.option; });
    if (single != std::end(singles)) {
      if (!next(*single->into, true)) return false;
    } else if (a == "--launcher") {
      if (!many(options.launchers)) return false;
    } else if (a == "--jar") {
      if (!many(options.jars)) return false;
    } else if (a == "--set") {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      options.sets.push_back(args[++i]);
    } else {
      error = "unknown argument '" + a + "' for --image";
      return false;
    }
  }
  if (options.image.empty()) {
    error = "--image DIR is not given, and the options of an image need it";
    return false;
  }
  if (!options.mainJar.empty() &&
      std::none_of(options.jars.begin(), options.jars.end(),
                   [&](const std::string& jar) { return BaseName(jar) == BaseName(options.mainJar); })) {
    options.jars.insert(options.jars.begin(), options.mainJar);
  }
  if (options.launchers.empty() || options.jars.empty()) {
    error = "--image needs --launcher and at least one --jar";
    return false;
  }
  if (options.launchers.size() > 2) {
    error = "--image takes one launcher, or a Windows console and a windowed launcher";
    return false;
  }
  if (options.name.empty()) options.name = BaseName(fs::u8path(options.image).lexically_normal().u8string());
  if (options.name.empty() || options.name == "." || options.name == ".." ||
      options.name.find_first_of("/\\:*?\"<>|") != std::string::npos) {
    error = "--name '" + options.name + "' is not a plain file name";
    return false;
  }
  const bool jlink = options.runtime.empty() || options.runtime == "jlink";
  if (!jlink && (!options.addModules.empty() || !options.jdk.empty())) {
    error = std::string(options.addModules.empty() ? "--jdk" : "--add-modules") +
            " is an option of --runtime jlink; a runtime given as a folder is copied as it is";
    return false;
  }
  if (!options.addModules.empty() && !IsModuleList(options.addModules)) {
    error = "--add-modules '" + options.addModules + "' is not a comma-separated list of module names";
    return false;
  }
  if (options.sign.certificate.empty() &&
      (!options.sign.key.empty() || !options.sign.passFile.empty() || !options.sign.timestampUrl.empty())) {
    error = "--key, --pass-file and --timestamp are options of --sign CERT, which is not given";
    return false;
  }
  return true;
}

bool ReadLauncherKind(const std::string& path, LauncherKind& kind, std::string& error) {
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(path, file, error)) return false;
  if (file.size() > 20 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
    kind.format = LauncherFormat::Elf;
    kind.wide = file[4] == 2;
    kind.machine = bytes::ReadU16(file.data() + 18);
    return true;
  }
  if (file.size() > 0x40 && file[0] == 'M' && file[1] == 'Z') {
    const std::uint32_t pe = bytes::ReadU32(file.data() + 0x3C);
    if (pe <= file.size() && file.size() - pe > 24 + 70 && file[pe] == 'P' && file[pe + 1] == 'E') {
      kind.format = LauncherFormat::Pe;
      kind.machine = bytes::ReadU16(file.data() + pe + 4);
      kind.wide = kind.machine != kPeMachineI386;
      kind.windowed = bytes::ReadU16(file.data() + pe + 24 + 68) == kPeSubsystemGui;
      return true;
    }
  }
  error = path + ": neither a Windows (PE) nor a Linux (ELF) launcher";
  return false;
}

// The PE machine of a Windows runtime's jvm.dll, 0 when it can't be read.
std::uint16_t PeMachine(const fs::path& path) {
  std::vector<std::uint8_t> file;
  std::string unread;
  if (!ReadWholeFile(path.u8string(), file, unread) || file.size() < 0x40) return 0;
  const std::uint32_t pe = bytes::ReadU32(file.data() + 0x3C);
  if (pe > file.size() || file.size() - pe < 6 || file[pe] != 'P' || file[pe + 1] != 'E') return 0;
  return bytes::ReadU16(file.data() + pe + 4);
}

bool IsHostFormat(LauncherFormat format) {
#ifdef _WIN32
  return format == LauncherFormat::Pe;
#else
  return format == LauncherFormat::Elf;
#endif
}

std::string ToolPath(const std::string& home, const char* tool) {
#ifdef _WIN32
  return (fs::u8path(home) / "bin" / (std::string(tool) + ".exe")).u8string();
#else
  return (fs::u8path(home) / "bin" / tool).u8string();
#endif
}

// The JDK whose jlink makes the runtime: --jdk, JAVA_HOME, else the one of
// jlink on PATH (links followed, so /usr/bin/jlink leads to its JDK).
bool FindJdk(const ImageOptions& options, std::string& home, std::string& error) {
  home = options.jdk;
  if (home.empty()) {
    const char* javaHome = std::getenv("JAVA_HOME");
    if (javaHome != nullptr && *javaHome != '\0') home = javaHome;
  }
  if (home.empty()) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    while (home.empty() && !rest.empty()) {
      const std::size_t end = rest.find(separator);
      const std::string folder = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
      if (folder.empty()) continue;
      std::error_code code;
      const fs::path found = fs::canonical(fs::u8path(folder) / fs::u8path(ToolPath(".", "jlink")).filename(), code);
      if (!code) home = found.parent_path().parent_path().u8string();
    }
  }
  if (home.empty()) {
    error = "--runtime jlink: no JDK found; " + std::string(kJlinkHint);
    return false;
  }
  std::error_code code;
  if (!fs::exists(fs::u8path(ToolPath(home, "jlink")), code)) {
    error = "--runtime jlink: " + home + " has no bin/jlink; " + kJlinkHint;
    return false;
  }
  return true;
}

// The JDK's feature version from its release file (JAVA_VERSION="17.0.9"),
// for jdeps to read multi-release jars as that runtime will.
std::string FeatureVersion(const std::string& home) {
  std::vector<std::uint8_t> bytes;
  std::string unread;
  if (!ReadWholeFile((fs::u8path(home) / "release").u8string(), bytes, unread)) return std::string();
  const std::string text(bytes.begin(), bytes.end());
  const std::string key = "JAVA_VERSION=\"";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  std::string digits;
  for (std::size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  return digits == "1" ? "8" : digits;
}

// The modules jdeps finds for the jars: its last line of output.
bool FindModules(const std::string& home, const ImageOptions& options, const ScratchFolder& scratch,
                 std::string& modules, std::string& error) {
  std::vector<std::string> command{ToolPath(home, "jdeps"), "--print-module-deps", "--ignore-missing-deps"};
  const std::string feature = FeatureVersion(home);
  if (!feature.empty()) command.insert(command.end(), {"--multi-release", feature});
  command.insert(command.end(), options.jars.begin(), options.jars.end());
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratch.path(), kJlinkHint, status, output, error)) return false;
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
    start = end + 1;
  }
  if (status != 0 || (!last.empty() && !IsModuleList(last))) {
    error = "--runtime jlink: " + ToolFailure(command, status, output);
    return false;
  }
  modules = last.empty() ? "java.base" : last;
  return true;
}

// What jlink --list-plugins says; empty when it says nothing.
std::string ListPlugins(const std::string& home, const ScratchFolder& scratch) {
  int status = 0;
  std::string output, error;
  if (!RunExternalToolCapturing({ToolPath(home, "jlink"), "--list-plugins"}, scratch.path(), kJlinkHint, status,
                                output, error) ||
      status != 0) {
    return std::string();
  }
  return output;
}

// jlink's own runtime: the jars' modules and those asked for, without debug
// data, manual pages and headers, with the base class-data archive where the
// JDK can make one. The native commands go after the archive is made (jlink
// makes it with the image's own java): the launcher needs none of them.
bool MakeJlinkRuntime(const ImageOptions& options, const LauncherKind& kind, const ScratchFolder& scratch,
                      const fs::path& target, std::ostream& err, std::string& error) {
  if (!IsHostFormat(kind.format)) {
    error = "--runtime jlink makes a runtime for this machine's system only; for a " +
            std::string(kind.format == LauncherFormat::Pe ? "Windows" : "Linux") +
            " launcher give --runtime DIR, a runtime of that system";
    return false;
  }
  std::string home, modules;
  if (!FindJdk(options, home, error) || !FindModules(home, options, scratch, modules, error)) return false;
  if (!options.addModules.empty()) modules += "," + options.addModules;
  std::vector<std::string> command{ToolPath(home, "jlink"), "--add-modules", modules, "--output", target.u8string(),
                                   "--strip-debug", "--no-man-pages", "--no-header-files"};
  // The class data the VM maps at start comes from the archive, so the
  // modules file it reads little of is stored deflated: the image stays
  // smaller than one without the archive.
  const std::string plugins = ListPlugins(home, scratch);
  command.push_back(plugins.find("zip-[0-9]") != std::string::npos ? "--compress=zip-6" : "--compress=2");
  if (plugins.find("--generate-cds-archive") != std::string::npos) command.push_back("--generate-cds-archive");
  err << "corvid-pack: note: jlink with the modules " << modules << "\n";
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratch.path(), kJlinkHint, status, output, error)) return false;
  if (status != 0) {
    error = "--runtime jlink: " + ToolFailure(command, status, output);
    return false;
  }
  std::error_code code;
  if (kind.format == LauncherFormat::Elf) fs::remove_all(target / "bin", code);
  return true;
}

// Symbolic links are kept as links (a runtime's legal notices are links to
// one copy on Debian).
bool CopyRuntime(const std::string& source, const LauncherKind& kind, const fs::path& target, std::string& error) {
  const fs::path from = fs::u8path(source);
  std::error_code code;
  if (!fs::is_directory(from, code)) {
    error = "--runtime " + source + ": no such folder (give a Java runtime's home, or jlink)";
    return false;
  }
  if (kind.format == LauncherFormat::Elf) {
    if (!fs::exists(from / "lib" / "server" / "libjvm.so", code)) {
      error = "--runtime " + source + ": not a Linux Java runtime (it has no lib/server/libjvm.so)";
      return false;
    }
  } else {
    fs::path library = from / "bin" / "server" / "jvm.dll";
    if (!fs::exists(library, code)) library = from / "bin" / "client" / "jvm.dll";
    if (!fs::exists(library, code)) {
      error = "--runtime " + source + ": not a Windows Java runtime (it has no bin\\server\\jvm.dll or bin\\client\\jvm.dll)";
      return false;
    }
    const std::uint16_t machine = PeMachine(library);
    if (machine != kind.machine) {
      error = "--runtime " + source + ": its " + library.filename().u8string() + " is " +
              (machine == kPeMachineAmd64 ? "64-bit" : machine == kPeMachineI386 ? "32-bit" : "of another machine") +
              ", the launcher " + (kind.wide ? "64-bit" : "32-bit");
      return false;
    }
  }
  fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
  if (code) {
    error = "--runtime " + source + ": cannot copy it into the image: " + code.message();
    return false;
  }
  return true;
}

bool CopyInto(const std::string& source, const fs::path& folder, const char* option, std::set<std::string>& names,
              std::string& error) {
  const std::string name = BaseName(source);
  if (!names.insert(name).second) {
    error = std::string(option) + " " + source + ": a file named " + name + " is given twice";
    return false;
  }
  std::error_code code;
  fs::copy_file(fs::u8path(source), folder / fs::u8path(name), code);
  if (code) {
    error = std::string(option) + " " + source + ": " + code.message();
    return false;
  }
  return true;
}

// The sections strip removes besides the symbols, as Debian's own packaging
// strips its programs.
const std::vector<std::string> kStripSections{"--remove-section=.comment", "--remove-section=.note"};

bool RunStrip(std::vector<std::string> command, const ScratchFolder& scratch, std::string& error) {
  command.insert(command.begin() + 1, kStripSections.begin(), kStripSections.end());
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratch.path(), "install binutils", status, output, error)) return false;
  if (status != 0) error = ToolFailure(command, status, output);
  return status == 0;
}

// The Linux launcher without symbols and debug data: strip drops a packed
// launcher's bundle with them, so the configuration is read first and
// written back. Without strip the launcher goes in as it is.
std::string StripLinuxLauncher(const std::string& in, const ScratchFolder& scratch, std::ostream& err) {
  const std::string stripped = scratch.path() + "/launcher.stripped";
  std::string error;
  if (!RunStrip({"strip", "-o", stripped, in}, scratch, error)) {
    err << "corvid-pack: note: the launcher keeps its symbols: " << error << "\n";
    return in;
  }
  std::vector<std::uint8_t> original, bare, packed;
  LauncherContents contents;
  std::vector<std::string> notes;
  if (!ReadWholeFile(in, original, error) || !ReadWholeFile(stripped, bare, error)) return in;
  if (!ReadLauncherFile(original, false, contents, error)) return stripped;  // nothing packed yet
  if (!WriteLauncherFile(bare, contents, std::nullopt, packed, notes, error) ||
      !WriteFileReplacing(stripped, packed, in, error)) {
    return in;
  }
  return stripped;
}

// A Linux runtime's native files without their symbol tables and debug
// data, as a Debian package carries them; the dynamic symbols the VM and
// its libraries link with stay.
bool StripLinuxRuntime(const fs::path& runtime, const ScratchFolder& scratch, std::ostream& err) {
  std::vector<std::string> libraries{"strip", "--strip-unneeded"}, programs{"strip"};
  std::error_code code;
  for (fs::recursive_directory_iterator it(runtime, code), end; !code && it != end; it.increment(code)) {
    if (fs::is_symlink(it->symlink_status(code)) || !it->is_regular_file(code)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    char magic[4] = {};
    if (!file.read(magic, 4) || std::string(magic, 4) != "\x7f" "ELF") continue;
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, code);
    const std::string name = it->path().filename().u8string();
    const bool library = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
    (library ? libraries : programs).push_back(it->path().u8string());
  }
  std::string error;
  if ((libraries.size() > 2 && !RunStrip(libraries, scratch, error)) ||
      (programs.size() > 1 && !RunStrip(programs, scratch, error))) {
    err << "corvid-pack: note: the runtime keeps its symbols: " << error << "\n";
    return false;
  }
  return true;
}

// The slot fields the user sets, so the image's own defaults leave them be.
std::set<std::string> UserFields(const ImageOptions& options) {
  std::set<std::string> fields;
  std::vector<Setting> settings;
  std::string error;
  if (!options.config.empty()) {
    std::vector<std::uint8_t> text;
    if (ReadWholeFile(options.config, text, error)) {
      ParseConfigText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), options.config,
                      settings, error);
    }
  }
  for (const std::string& set : options.sets) {
    Setting setting;
    if (ParseSetArgument(set, setting, error)) settings.push_back(setting);
  }
  for (const Setting& setting : settings) {
    if (setting.slot != nullptr) fields.insert(setting.slot->field);
  }
  return fields;
}

// The main class the image's launchers call, unless the user names one: the
// Main-Class of --main-jar's manifest, else of the first jar's if it has one.
// Every jar of lib/ is on the class path already.
bool FindMainClass(const ImageOptions& options, const std::set<std::string>& userFields, std::string& mainClass,
                   std::ostream& err, std::string& error) {
  if (userFields.count("MainClass") != 0 || userFields.count("MainJar") != 0) return true;
  const bool given = !options.mainJar.empty();
  const std::string jar = given ? options.mainJar : options.jars.front();
  const std::string origin = given ? "--main-jar " + jar : "--jar " + jar;
  std::vector<std::uint8_t> bytes;
  std::string manifest;
  bool found = false;
  if (!ReadWholeFile(jar, bytes, error) || !ReadJarManifest(bytes, manifest, found, error)) {
    error = origin + ": " + error;
    return false;
  }
  mainClass = found ? MainAttribute(manifest, "Main-Class") : std::string();
  if (mainClass.empty() && given) {
    error = origin + ": the jar has no Main-Class in its manifest; give the main class with --set MainClass=NAME";
    return false;
  }
  if (!mainClass.empty()) err << "corvid-pack: note: MainClass=" << mainClass << " from the Main-Class of " << jar << "\n";
  return true;
}

std::string SlotText(const LauncherContents& contents, const char* field) {
  const SlotDef* slot = FindSlotByField(field);
  return slot == nullptr ? std::string() : ToShownText(*slot, contents.slotTexts[slot - kSlots]);
}

// Every jar by name, the main jar first: a folder entry would keep the
// launcher's class-data cache off, since the VM can't archive a folder.
std::string ClassPathOf(const ImageOptions& options, const LauncherKind& kind) {
  const std::string separator = kind.format == LauncherFormat::Pe ? "\\" : "/";
  std::vector<std::string> jars{options.mainJar.empty() ? options.jars.front() : options.mainJar};
  for (const std::string& jar : options.jars) {
    if (BaseName(jar) != BaseName(jars.front())) jars.push_back(jar);
  }
  std::string entries;
  for (const std::string& jar : jars) entries += (entries.empty() ? "" : ";") + std::string(kLibFolder) + separator + BaseName(jar);
  return entries;
}

// Packs one launcher of the image with the user's settings and the image's
// relative runtime and class path, through corvid-pack's own packing.
bool PackImageLauncher(const ImageOptions& options, const LauncherKind& kind, const std::string& in,
                       const std::string& shownAs, const fs::path& out, const std::set<std::string>& userFields, const std::string& mainClass,
                       std::ostream& err, std::string& error) {
  std::vector<std::string> args{"--launcher", in, "--out", out.u8string()};
  if (!options.config.empty()) args.insert(args.end(), {"--config", options.config});
  const std::pair<const char*, std::string> defaults[] = {
      {"JvmSearchOrder", "0"},
      {"JvmPath", kind.format == LauncherFormat::Elf ? kLinuxJvmPath : kWindowsJvmPath},
      {"ClassPath", ClassPathOf(options, kind)},
      {"IniFile", options.ini.empty() ? std::string() : BaseName(options.ini)},
      {"MainClass", mainClass},
  };
  for (const auto& entry : defaults) {
    if (userFields.count(entry.first) != 0 || entry.second.empty()) continue;
    args.insert(args.end(), {"--set", std::string(entry.first) + "=" + entry.second});
  }
  for (const std::string& set : options.sets) args.insert(args.end(), {"--set", set});
  if (kind.format == LauncherFormat::Pe) {
    if (!options.icon.empty()) args.insert(args.end(), {"--icon", options.icon});
    const SignOptions& sign = options.sign;
    if (!sign.certificate.empty()) args.insert(args.end(), {"--sign", sign.certificate, "--key", sign.key});
    if (!sign.passFile.empty()) args.insert(args.end(), {"--pass-file", sign.passFile});
    if (!sign.timestampUrl.empty()) args.insert(args.end(), {"--timestamp", sign.timestampUrl});
  }
  std::ostringstream packErr, packOut;
  const int status = RunPackTool(args, packOut, packErr);
  std::string said = packErr.str();
  for (std::size_t at = said.find(in); in != shownAs && at != std::string::npos; at = said.find(in, at + shownAs.size())) {
    said.replace(at, in.size(), shownAs);
  }
  const std::string prefix = "corvid-pack: ";
  if (status != 0) {
    if (said.rfind(prefix, 0) == 0) said = said.substr(prefix.size());
    const std::size_t usage = said.find("\nusage:");
    if (usage != std::string::npos) said = said.substr(0, usage);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    error = said.rfind(shownAs, 0) == 0 ? said : "--launcher " + shownAs + ": " + said;
    return false;
  }
  err << said;
  return true;
}

bool ReadFacts(const fs::path& image, const std::string& name, const LauncherKind& kind, const std::string& launcher,
               const std::string& windowed, ImageFacts& facts, std::string& error) {
  std::vector<std::uint8_t> file;
  LauncherContents contents;
  const std::string path = (image / launcher).u8string();
  if (!ReadWholeFile(path, file, error) || !ReadLauncherFile(file, false, contents, error)) return false;
  facts.folder = image.u8string();
  facts.name = name;
  facts.format = kind.format;
  facts.wide = kind.wide;
  facts.machine = kind.machine;
  facts.launcher = launcher;
  facts.windowedLauncher = windowed;
  facts.serviceName = SlotText(contents, "ServiceName");
  facts.serviceDescription = SlotText(contents, "ServiceDescription");
  facts.serviceManualStart = SlotText(contents, "ServiceManualStart") == "1";
  facts.installSwitch = SlotText(contents, "InstallSwitch");
  facts.uninstallSwitch = SlotText(contents, "UninstallSwitch");
  for (const auto& property : contents.shownProperties) facts.properties[property.first] = property.second;
  return true;
}

int BuildImage(const ImageOptions& options, std::ostream& err) {
  std::string error;
  auto fail = [&](const std::string& message) {
    err << "corvid-pack: " << message << "\n";
    return 1;
  };
  std::vector<LauncherKind> kinds(options.launchers.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (!ReadLauncherKind(options.launchers[i], kinds[i], error)) return fail("--launcher " + error);
  }
  if (kinds.size() == 2 && (kinds[0].format != LauncherFormat::Pe || kinds[1].format != LauncherFormat::Pe ||
                            kinds[0].windowed == kinds[1].windowed || kinds[0].machine != kinds[1].machine)) {
    return fail("--launcher: two launchers in one image must be a Windows console and a windowed launcher "
                "of one build (one runtime serves both)");
  }
  const LauncherKind& kind = kinds[0];
  if (!options.deb.empty() && kind.format != LauncherFormat::Elf) return fail("--deb needs a Linux launcher");
  if (!options.deb.empty() && !CheckDebOptions(options.name, options.package, error)) return fail("--deb: " + error);
  if (!options.msi.empty() && kind.format != LauncherFormat::Pe) return fail("--msi needs a Windows launcher");
  if (options.runtime.empty() && !IsHostFormat(kind.format)) {
    return fail("--runtime DIR is needed: no runtime for the launcher's system can be made here");
  }

  const fs::path image = fs::u8path(options.image);
  std::error_code code;
  if (fs::exists(image, code) && !(fs::is_directory(image, code) && fs::is_empty(image, code))) {
    return fail("--image " + options.image + " exists and is not an empty folder; remove it or name another");
  }
  fs::create_directories(image / kLibFolder, code);
  if (code) return fail("--image " + options.image + ": " + code.message());
  // A failure leaves no half-made image behind.
  struct Cleanup {
    fs::path folder;
    bool keep = false;
    ~Cleanup() {
      std::error_code ignored;
      if (!keep) fs::remove_all(folder, ignored);
    }
  } cleanup{image};

  ScratchFolder scratch;
  if (!scratch.Create(error)) return fail(error);

  std::set<std::string> libNames;
  for (const std::string& jar : options.jars) {
    if (!CopyInto(jar, image / kLibFolder, "--jar", libNames, error)) return fail(error);
  }
  const fs::path runtime = image / kRuntimeFolder;
  if (options.runtime.empty() || options.runtime == "jlink") {
    if (!MakeJlinkRuntime(options, kind, scratch, runtime, err, error)) return fail(error);
  } else if (!CopyRuntime(options.runtime, kind, runtime, error)) {
    return fail(error);
  }
  if (kind.format == LauncherFormat::Elf) StripLinuxRuntime(runtime, scratch, err);
  if (!options.ini.empty()) {
    std::set<std::string> names{kRuntimeFolder, kLibFolder};
    if (!CopyInto(options.ini, image, "--ini", names, error)) return fail(error);
  }

  const std::set<std::string> userFields = UserFields(options);
  std::string mainClass;
  if (!FindMainClass(options, userFields, mainClass, err, error)) return fail(error);
  const std::string suffix = kind.format == LauncherFormat::Pe ? ".exe" : "";
  std::string launcher, windowed;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const bool second = kinds.size() == 2 && kinds[i].windowed;
    const std::string outName = options.name + (second ? "w" : "") + suffix;
    const std::string in = kinds[i].format == LauncherFormat::Elf
                               ? StripLinuxLauncher(options.launchers[i], scratch, err)
                               : options.launchers[i];
    if (!PackImageLauncher(options, kinds[i], in, options.launchers[i], image / outName, userFields, mainClass, err, error)) {
      return fail(error);
    }
    (kinds.size() == 2 && kinds[i].windowed ? windowed : launcher) = outName;
    if (kinds.size() == 1 && kinds[i].windowed) windowed = outName;
  }
  ImageFacts facts;
  if (!ReadFacts(image, options.name, kind, launcher, windowed, facts, error)) return fail(error);

  if (!options.zip.empty() && !WriteZipArchive(options.image, options.name, options.zip, error)) {
    return fail("--zip " + options.zip + ": " + error);
  }
  if (!options.tarGz.empty() && !WriteTarGzArchive(options.image, options.name, options.tarGz, error)) {
    return fail("--tar-gz " + options.tarGz + ": " + error);
  }
  if (!options.deb.empty() && !BuildDebPackage(facts, options.package, scratch.path(), options.deb, err, error)) {
    return fail("--deb " + options.deb + ": " + error);
  }
  if (!options.msi.empty() &&
      !BuildMsiPackage(facts, options.package, options.sign, scratch.path(), options.msi, err, error)) {
    return fail("--msi " + options.msi + ": " + error);
  }
  cleanup.keep = true;
  return 0;
}

}  // namespace

bool IsImageCommand(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return std::find(std::begin(kImageOnlyOptions), std::end(kImageOnlyOptions), a) != std::end(kImageOnlyOptions);
  });
}

int RunImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)out;
  ImageOptions options;
  std::string error;
  if (!ParseImageOptions(args, options, error)) {
    err << "corvid-pack: " << error << "\nusage:\n" << kImageUsage;
    return 2;
  }
  return BuildImage(options, err);
}

}  // namespace corvid::pack
