#include "pack/pack_tool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include "formats/bytes.h"
#include "formats/packaged_table.h"
#include "formats/slots.h"
#include "pack/host_files.h"
#include "pack/image.h"
#include "pack/icon_file.h"
#include "pack/jar_manifest.h"
#include "pack/launcher_file.h"
#include "pack/main_from_jar.h"
#include "pack/settings.h"
#include "pack/signing.h"
#include "pack/text_codec.h"
#include "pack/windows_properties.h"

namespace corvid::pack {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: corvid-pack --launcher IN --out OUT [--config FILE]... [--set Field=Value]...\n"
    "                   [--package FILE]... [--main-jar JAR] [--icon FILE.ico]\n"
    "                   [--sign CERT --key KEY [--pass-file FILE] [--timestamp URL]\n"
    "                    [--allow-expired-certificate]]\n"
    "       corvid-pack --print LAUNCHER\n"
    "       corvid-pack --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Writes an application's configuration into a built Corvid launcher (Windows or Linux).\n"
    "\n"
    "  --launcher IN        the launcher to start from (a build's corvid, corvid.exe or corvidw.exe,\n"
    "                       or one packed before: what is not given keeps IN's value)\n"
    "  --out OUT            where to write the packed launcher (its folder must exist)\n"
    "  --config FILE        Field=Value lines (UTF-8; ';' and '#' comments, [sections] skipped; key and\n"
    "                       value trimmed, double quotes keep outer blanks); may be given several\n"
    "                       times: a later file wins over an earlier one, a key twice in one file is\n"
    "                       an error\n"
    "  --set Field=Value    one setting, trimmed as in a file; wins over every --config; of several\n"
    "                       for one key the last wins\n"
    "  --package FILE       pack FILE inside the launcher under its base name (repeatable, in order);\n"
    "                       without it IN's packaged files stay\n"
    "  --main-jar JAR       take MainClass from JAR's manifest and put JAR first on the ClassPath\n"
    "  --icon FILE.ico      replace a Windows launcher's icon\n"
    "  --sign CERT          sign a Windows launcher (Authenticode, through osslsigncode) with CERT\n"
    "                       (PEM or DER) ...\n"
    "  --key KEY            ... and its private key (required with --sign),\n"
    "  --pass-file FILE     ... whose password FILE holds (when the key has one),\n"
    "  --timestamp URL      ... with a time stamp from this RFC 3161 authority\n"
    "  --allow-expired-certificate\n"
    "                       sign with a certificate past its end date (refused without it)\n"
    "  --print LAUNCHER     list every setting of LAUNCHER as Field=Value, then its packaged files\n"
    "  --defaults           start from the shipped configuration instead of IN's (used by the build)\n"
    "  --help, --version    this text; corvid-pack's version\n"

    "\n"
    "Fields: the slots of the launcher (JvmOptions, ClassPath, MainClass, JavaVersion, ...) and, for\n"
    "Windows launchers, FileVersion, ProductVersion, ProductName, CompanyName, FileDescription,\n"
    "LegalCopyright, OriginalFilename, InternalName, ExecutionLevel, DpiAware and LongPathAware.\n"
    "'corvid-pack --print LAUNCHER' lists every slot with its value; JavaVersion and JavaMaxVersion\n"
    "take a Java version (17, 21, 1.8, 17.0.2) or the stored form (0x00110000).\n";

#ifndef CORVID_VERSION
#error "CORVID_VERSION comes from the project's version in CMakeLists.txt"
#endif

const std::vector<const char*> kOptionNames = {
    "--launcher", "--out",       "--config", "--set",     "--package", "--main-jar", "--icon",    "--sign",
    "--key",      "--pass-file", "--timestamp", "--print", "--defaults", "--help",   "--version",
    "--allow-expired-certificate",
};

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

struct Options {
  std::string launcher, out, icon, print, mainJar;
  SignOptions sign;
  std::vector<std::string> configs, sets, packages;
  bool defaults = false;
};

bool Signing(const Options& options) { return !options.sign.certificate.empty(); }

std::string Shorten(const std::string& text) {
  constexpr std::size_t kShown = 60;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      if (!into.empty()) {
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
    if (a == "--launcher") {
      if (!value(options.launcher)) return false;
    } else if (a == "--out") {
      if (!value(options.out)) return false;
    } else if (a == "--icon") {
      if (!value(options.icon)) return false;
    } else if (a == "--main-jar") {
      if (!value(options.mainJar)) return false;
    } else if (a == "--print") {
      if (!value(options.print)) return false;
    } else if (a == "--sign") {
      if (!value(options.sign.certificate)) return false;
    } else if (a == "--key") {
      if (!value(options.sign.key)) return false;
    } else if (a == "--pass-file") {
      if (!value(options.sign.passFile)) return false;
    } else if (a == "--timestamp") {
      if (!value(options.sign.timestampUrl)) return false;
    } else if (a == "--set" || a == "--package" || a == "--config") {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      (a == "--set" ? options.sets : a == "--package" ? options.packages : options.configs).push_back(args[++i]);
      if (a == "--config" && options.configs.back().empty()) {
        error = a + " needs a non-empty value";
        return false;
      }
    } else if (a == "--defaults") {
      options.defaults = true;
    } else if (a == "--allow-expired-certificate") {
      options.sign.allowExpired = true;
    } else if (a == "--help" || a == "-h" || a == "--version") {
      // Answered before anything else is done (RunPackTool).
    } else {
      error = "unknown argument '" + a + "'";
      // Only an option is worth a guess: a stray value is no slip of one.
      const char* nearest = a.size() > 1 && a[0] == '-' ? NearestName(a, kOptionNames) : nullptr;
      if (nearest != nullptr) error += std::string(" (did you mean ") + nearest + "?)";
      return false;
    }
  }
  if (!options.print.empty()) {
    if (!options.launcher.empty() || !options.out.empty() || !options.configs.empty() || !options.icon.empty() ||
        !options.mainJar.empty() || !options.sets.empty() || !options.packages.empty() || options.defaults ||
        Signing(options) || !options.sign.key.empty() || !options.sign.passFile.empty() ||
        !options.sign.timestampUrl.empty() || options.sign.allowExpired) {
      error = "--print takes no other option";
      return false;
    }
    return true;
  }
  if (options.launcher.empty() || options.out.empty()) {
    error = "--launcher and --out are required";
    return false;
  }
  const SignOptions& sign = options.sign;
  if (!Signing(options) &&
      (!sign.key.empty() || !sign.passFile.empty() || !sign.timestampUrl.empty() || sign.allowExpired)) {
    error = std::string(!sign.key.empty()            ? "--key"
                        : !sign.passFile.empty()     ? "--pass-file"
                        : !sign.timestampUrl.empty() ? "--timestamp"
                                                     : "--allow-expired-certificate") +
            " is an option of --sign CERT, which is not given";
    return false;
  }
  if (Signing(options) && sign.key.empty()) {
    error = "--sign " + sign.certificate + " needs --key KEY, the certificate's private key";
    return false;
  }
  return true;
}

bool BuildPackages(const std::vector<std::string>& paths, std::vector<std::uint8_t>& table,
                   std::string& error) {
  std::vector<PackagedFileInput> files;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    PackagedFileInput file;
    const std::string baseName = BaseName(path);
    std::string nameError;
    if (!ToPackagedName(baseName, file.name, nameError)) {
      error = "--package " + path + ": the name '" + EscapeBytes(baseName) + "' " + nameError;
      return false;
    }
    if (!IsPlainFileName(file.name)) {
      error = "--package " + path + ": '" + baseName +
              "' can't be a packaged file's name (a plain file name of at most 259 characters, "
              "not a device name)";
      return false;
    }
    std::string upper = file.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!seen.insert(upper).second) {
      error = "--package " + path + ": a packaged file named '" + baseName + "' is given twice";
      return false;
    }
    if (!ReadWholeFile(path, file.data, error) || !ReadFileTime(path, file.fileTime, error)) {
      error = "--package: " + error;
      return false;
    }
    if (ExceedsUint32(file.data.size())) {
      error = "--package " + path + ": larger than the 4 GiB a packaged file can have";
      return false;
    }
    files.push_back(std::move(file));
  }
  table = BuildPackagedTable(files);
  return true;
}

// In ExtractDirMode 0 the launcher writes its packaged files beside itself,
// so one of its own file name would replace the launcher at the first start;
// the folder mode can change with any later packing, so no mode allows it.
// Windows compares file names without regard to case.
bool CheckNoPackagedLauncherName(const LauncherContents& contents, const Options& options, std::string& error) {
  const std::string outName = BaseName(options.out);
  const PackagedTable table = ParseContentsTable(contents);
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const std::string& name = table.entries[i].name;
    const bool same = contents.format == LauncherFormat::Pe ? EqualsIgnoringCase(name, outName) : name == outName;
    if (!same) continue;
    const std::string origin = options.packages.empty() ? options.launcher : "--package " + options.packages[i];
    error = origin + ": a packaged file named '" + name + "' would overwrite the launcher " + options.out +
            " when it starts; give the file or the launcher another name";
    return false;
  }
  return true;
}

int Print(const std::string& path, std::ostream& out, std::ostream& err) {
  std::vector<std::uint8_t> file;
  std::string error;
  LauncherContents contents;
  if (!ReadWholeFile(path, file, error) || !ReadLauncherFile(file, false, contents, error)) {
    err << "corvid-pack: " << path << ": " << error << "\n";
    return 1;
  }
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    out << kSlots[i].field << "=" << ToShownText(kSlots[i], contents.slotTexts[i]) << "\n";
  }
  for (const auto& property : contents.shownProperties) out << property.first << "=" << property.second << "\n";
  const PackagedTable table = ParseContentsTable(contents);
  out << "PackagedFiles=" << table.entries.size() << "\n";
  for (const PackagedEntry& e : table.entries) {
    out << "Package=" << e.name << " size=" << e.size
        << " time=" << FormatFileTime(e.fileTime) << "\n";
  }
  if (table.status == TableStatus::Damaged) {
    err << "corvid-pack: " << path << ": the packaged-file table is damaged at entry " << table.damagedIndex
        << ": " << table.problem << "\n";
    return 1;
  }
  return 0;
}

int Pack(const Options& options, std::ostream& err) {
  std::string error;
  auto fail = [&](const std::string& message) {
    err << "corvid-pack: " << message << "\n";
    return 1;
  };
  std::vector<std::uint8_t> file;
  LauncherContents contents;
  if (!ReadWholeFile(options.launcher, file, error)) return fail(error);
  if (!ReadLauncherFile(file, options.defaults, contents, error)) return fail(options.launcher + ": " + error);
  if (Signing(options) && contents.format != LauncherFormat::Pe) {
    return fail("--sign: " + options.launcher + " is a Linux launcher; Authenticode signs Windows launchers only");
  }
  if (options.defaults) contents = MakeShippedContents(contents.format);

  // In order, so that a later file's value and then --set win.
  std::vector<Setting> settings;
  for (const std::string& config : options.configs) {
    std::vector<std::uint8_t> text;
    // A settings file is a few kilobytes; a bound keeps a mistaken name from
    // filling the memory.
    constexpr std::uint64_t kLargestConfig = 16u << 20;
    if (!ReadWholeFile(config, text, error, kLargestConfig)) return fail(error);
    if (!ParseConfigText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), config,
                         settings, error)) {
      return fail(error);
    }
  }
  for (const std::string& set : options.sets) {
    Setting setting;
    if (!ParseSetArgument(set, setting, error)) return fail(error);
    settings.push_back(std::move(setting));
  }
  std::vector<std::string> notes;
  for (const Setting& setting : settings) {
    if (setting.property != nullptr) {
      if (!ValidatePropertyValue(*setting.property, setting.value, error)) return fail(setting.origin + ": " + error);
      contents.properties[setting.property->key] = setting.value;
      continue;
    }
    if (!ValidateValue(*setting.slot, setting.value, error)) return fail(setting.origin + ": " + error);
    const std::string stored = ToStoredText(*setting.slot, setting.value);
    // MainClass is checked as stored: its hexadecimal text holds the UTF-8
    // bytes that the VM's class lookup expects, whatever the code page.
    if (!CheckEncodable(contents.format, stored, error)) {
      return fail(setting.origin + ": " + setting.slot->field + " value '" + Shorten(setting.value) + "' " + error);
    }
    contents.slotTexts[setting.slot - kSlots] = stored;
    const std::string note = StoredVersionNote(*setting.slot, setting.value);
    if (!note.empty()) notes.push_back(setting.origin + ": " + note);
  }

  if (!options.packages.empty()) {
    if (!BuildPackages(options.packages, contents.packagedTable, error)) return fail(error);
  } else {
    const PackagedTable table = ParseContentsTable(contents);
    if (table.status == TableStatus::Damaged) {
      return fail(options.launcher + ": the packaged-file table is damaged at entry " +
                  std::to_string(table.damagedIndex) + ": " + table.problem + " (give --package to replace it)");
    }
  }

  // After the packages' names were checked: a wrong name is the first thing to fix.
  if (!TakeMainClassFromJar(options.mainJar, options.packages, settings, contents, notes, error)) return fail(error);
  if (!CheckNoPackagedLauncherName(contents, options, error)) return fail(error);

  std::optional<IconImages> icon;
  if (!options.icon.empty()) {
    std::vector<std::uint8_t> bytes;
    IconImages images;
    if (!ReadWholeFile(options.icon, bytes, error)) return fail(error);
    if (!ParseIconFile(bytes, images, error)) return fail(options.icon + ": " + error);
    icon = std::move(images);
  }

  std::vector<std::uint8_t> packed;
  if (!WriteLauncherFile(file, contents, icon, packed, notes, error)) return fail(options.launcher + ": " + error);
  if (Signing(options) && !SignImage(options.sign, options.out, packed, error)) return fail("--sign: " + error);
  if (!WriteFileReplacing(options.out, packed, options.launcher, error)) return fail(error);
  for (const std::string& note : notes) err << "corvid-pack: note: " << note << "\n";
  return 0;
}

}  // namespace

std::string FormatFileTime(std::uint64_t fileTime) {
  const std::uint64_t ticks = fileTime % kFileTimeTicksPerSecond;
  const std::uint64_t totalSeconds = fileTime / kFileTimeTicksPerSecond;
  const std::uint64_t secondOfDay = totalSeconds % 86400;
  // Days since 1970-01-01, then the civil date of a proleptic Gregorian calendar.
  std::int64_t z = static_cast<std::int64_t>(totalSeconds / 86400) - kSecondsFrom1601To1970 / 86400;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02llu:%02llu:%02llu.%07lluZ",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<unsigned long long>(secondOfDay / 3600),
                static_cast<unsigned long long>(secondOfDay / 60 % 60),
                static_cast<unsigned long long>(secondOfDay % 60), static_cast<unsigned long long>(ticks));
  return text;
}

int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (args.empty()) {
    err << kUsage << kImageUsage;
    return 2;
  }
  // An image's own options include --version V, its packages' version.
  if (IsImageCommand(args) && std::find(args.begin(), args.end(), "--help") == args.end() &&
      std::find(args.begin(), args.end(), "-h") == args.end()) {
    return RunImageTool(args, out, err);
  }
  const bool parsed = ParseOptions(args, options, error);
  // Asked for help, a user gets it even beside a mistake in the rest.
  const auto given = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  if (given("--help") || given("-h")) {
    out << kUsage << kImageUsage << kHelp << kImageHelp;
    return 0;
  }
  if (given("--version")) {
    out << "corvid-pack " << CORVID_VERSION << "\n";
    return 0;
  }
  if (!parsed) {
    err << "corvid-pack: " << error << "\n" << kUsage << kImageUsage;
    return 2;
  }
  if (!options.print.empty()) return Print(options.print, out, err);
  return Pack(options, err);
}

}  // namespace corvid::pack
