#include "pack/deb_package.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/external_tool.h"
#include "pack/host_files.h"

namespace corvid::pack {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDpkgHint = "install it (Debian: apt-get install dpkg)";
constexpr const char* kUnitFolder = "lib/systemd/system";
// The variable the launcher reads for the folder its -install writes into.
constexpr const char* kUnitFolderVariable = "CORVID_SYSTEMD_DIR";
constexpr std::uint16_t kElfX86 = 3;
constexpr std::uint16_t kElfX8664 = 62;
constexpr std::uint16_t kElfAarch64 = 183;
constexpr std::uint16_t kElfArm = 40;

bool WriteText(const fs::path& path, const std::string& text, fs::perms mode, std::string& error) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (!WriteFileReplacing(path.u8string(), bytes, std::string(), error)) return false;
  std::error_code code;
  fs::permissions(path, mode, code);
  return true;
}

std::string Architecture(const ImageFacts& facts) {
  switch (facts.machine) {
    case kElfX8664: return "amd64";
    case kElfX86: return "i386";
    case kElfAarch64: return "arm64";
    case kElfArm: return "armhf";
    default: return std::string();
  }
}

// The owner's and the group's write bits off, and every file readable:
// jlink leaves some read-only and dpkg takes the modes as they are.
bool NormaliseModes(const fs::path& root, std::uint64_t& bytes, std::string& error) {
  std::error_code code;
  bytes = 0;
  const fs::perms folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  for (fs::recursive_directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
    const fs::file_status status = it->symlink_status(code);
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      fs::permissions(it->path(), folder, code);
    } else {
      const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(it->path(), executable ? folder : plain, code);
      bytes += fs::file_size(it->path(), code);
    }
    if (code) break;
  }
  if (code) error = "cannot set the modes below " + root.u8string() + ": " + code.message();
  return !code;
}

// The unit as the launcher's own -install writes it, written here into a
// folder of this run from the staged launcher; the staged place is then
// replaced by the installed one. A system unit: the launcher writes a
// user's unit when it runs as another user than root.
bool WriteUnit(const ImageFacts& facts, const fs::path& root, const std::string& installedFolder,
               const std::string& scratchFolder, std::string& unitName, std::string& error) {
  const fs::path unitFolder = fs::u8path(scratchFolder) / "unit";
  std::error_code code;
  fs::create_directories(unitFolder, code);
  const fs::path staged = root / fs::u8path(installedFolder.substr(1));
  const std::string stagedText = staged.u8string();
  for (const char c : stagedText) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) {
      error = "the staging folder " + stagedText + " holds characters a unit file escapes; set TMPDIR to a plain folder";
      return false;
    }
  }
#ifdef _WIN32
  (void)facts;
  (void)unitName;
  error = "a service's unit is written by the Linux launcher, which runs on Linux only";
  return false;
#else
  const std::string program = (staged / facts.launcher).u8string();
  int status = 0;
  std::string output;
  const std::vector<std::string> install{"env", std::string(kUnitFolderVariable) + "=" + unitFolder.u8string(),
                                         program, facts.installSwitch};
  if (!RunExternalToolCapturing(install, scratchFolder, std::string(), status, output, error)) return false;
  fs::path written;
  for (const auto& entry : fs::directory_iterator(unitFolder, code)) written = entry.path();
  if (status != 0 || written.empty()) {
    error = "the launcher's " + facts.installSwitch + " wrote no unit: " + ToolFailure({program}, status, output);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(written.u8string(), bytes, error)) return false;
  std::string unit(bytes.begin(), bytes.end());
  for (std::size_t at = unit.find(stagedText); at != std::string::npos; at = unit.find(stagedText, at)) {
    unit.replace(at, stagedText.size(), installedFolder);
    at += installedFolder.size();
  }
  const std::string userTarget = "WantedBy=default.target";
  const std::size_t target = unit.find(userTarget);
  if (target != std::string::npos) unit.replace(target, userTarget.size(), "WantedBy=multi-user.target");
  unitName = written.filename().u8string();
  const fs::path folder = root / kUnitFolder;
  fs::create_directories(folder, code);
  return WriteText(folder / unitName, unit, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read,
                   error);
#endif
}

// The maintainer scripts of a service, in the shape Debian's service
// packages have: enabled and started on configure, stopped before removal,
// masked on remove and forgotten on purge. Every systemd call is guarded,
// so the package also installs where systemd does not run (a chroot).
struct MaintainerScripts {
  std::string postinst, prerm, postrm;
};

MaintainerScripts ServiceScripts(const std::string& unit, bool manualStart) {
  const std::string q = "'" + unit + "'";
  MaintainerScripts s;
  s.postinst = "#!/bin/sh\nset -e\n"
               "case \"$1\" in\n"
               "configure|abort-upgrade|abort-deconfigure|abort-remove)\n"
               "  if command -v deb-systemd-helper >/dev/null; then\n"
               "    deb-systemd-helper unmask " + q + " >/dev/null || true\n";
  if (!manualStart) {
    // A first installation counts as enabled; an administrator's disable
    // of an earlier version is kept.
    s.postinst += "    if deb-systemd-helper --quiet was-enabled " + q + "; then\n"
                  "      deb-systemd-helper enable " + q + " >/dev/null || true\n"
                  "    else\n"
                  "      deb-systemd-helper update-state " + q + " >/dev/null || true\n"
                  "    fi\n";
  }
  s.postinst += "  fi\n"
                "  if [ -d /run/systemd/system ]; then\n"
                "    systemctl --system daemon-reload >/dev/null || true\n";
  if (!manualStart) {
    s.postinst += "    if [ -n \"$2\" ]; then action=restart; else action=start; fi\n"
                  "    deb-systemd-invoke \"$action\" " + q + " >/dev/null || true\n";
  }
  s.postinst += "  fi\n"
                "  ;;\n"
                "esac\n"
                "exit 0\n";
  s.prerm = "#!/bin/sh\nset -e\n"
            "if [ -d /run/systemd/system ] && [ \"$1\" = remove ]; then\n"
            "  deb-systemd-invoke stop " + q + " >/dev/null || true\n"
            "fi\n"
            "exit 0\n";
  s.postrm = "#!/bin/sh\nset -e\n"
             "if [ -d /run/systemd/system ]; then\n"
             "  systemctl --system daemon-reload >/dev/null || true\n"
             "fi\n"
             "if [ \"$1\" = remove ] && command -v deb-systemd-helper >/dev/null; then\n"
             "  deb-systemd-helper mask " + q + " >/dev/null || true\n"
             "fi\n"
             "if [ \"$1\" = purge ] && command -v deb-systemd-helper >/dev/null; then\n"
             "  deb-systemd-helper purge " + q + " >/dev/null || true\n"
             "  deb-systemd-helper unmask " + q + " >/dev/null || true\n"
             "fi\n"
             "exit 0\n";
  return s;
}

// The shared libraries the image's programs need, as dpkg-shlibdeps finds
// them; the runtime's own libraries are found in the image itself.
std::string SharedLibraryDepends(const fs::path& root, const std::string& installed, const std::string& scratchFolder,
                                 std::ostream& err) {
  std::vector<std::string> files;
  std::error_code code;
  const fs::path image = root / fs::u8path(installed.substr(1));
  for (fs::recursive_directory_iterator it(image, code), end; !code && it != end; it.increment(code)) {
    if (!it->is_regular_file(code) || fs::is_symlink(it->symlink_status(code))) continue;
    std::ifstream file(it->path(), std::ios::binary);
    char magic[4] = {};
    if (file.read(magic, 4) && std::string(magic, 4) == "\x7f" "ELF") files.push_back("-e" + it->path().u8string());
  }
  const fs::path work = fs::u8path(scratchFolder) / "shlibdeps";
  fs::create_directories(work / "debian", code);
  std::string error;
  WriteText(work / "debian" / "control", "Source: image\n\nPackage: image\nArchitecture: any\n",
            fs::perms::owner_read | fs::perms::owner_write, error);
  // dpkg-shlibdeps reads debian/control from the current folder.
  std::vector<std::string> command{"sh", "-c",
                                   "cd \"$1\" && image=\"$2\" && shift 2 && exec dpkg-shlibdeps -O "
                                   "--ignore-missing-info -l\"$image/runtime/lib\" -l\"$image/runtime/lib/server\" \"$@\"",
                                   "sh", work.u8string(), image.u8string()};
  command.insert(command.end(), files.begin(), files.end());
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratchFolder, std::string(), status, output, error) || status != 0) {
    err << "corvid-pack: note: dpkg-shlibdeps (dpkg-dev) gave no dependencies; the package depends on libc6 only\n";
    return "libc6";
  }
  const std::string key = "shlibs:Depends=";
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return "libc6";
  std::string depends = output.substr(at + key.size());
  depends = depends.substr(0, depends.find('\n'));
  return depends.empty() ? "libc6" : depends;
}

std::string ChangelogDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const std::time_t now = epoch != nullptr ? static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10)) : std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S +0000", &parts);
  return text;
}

// The description's first line, and its further lines each after a blank.
std::string ControlDescription(const std::string& text) {
  std::string summary = text.substr(0, text.find('\n'));
  std::string out = summary + "\n";
  std::string body = text.find('\n') == std::string::npos ? "The application " + summary + ", with its own Java runtime."
                                                           : text.substr(text.find('\n') + 1);
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(start, end - start);
    out += line.empty() ? " .\n" : " " + line + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace

bool IsDebianPackageName(const std::string& name) {
  if (name.size() < 2) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.'))) return false;
  }
  return true;
}

std::string DebianVersionProblem(const std::string& version) {
  if (version.empty()) return "is empty";
  std::string upstream = version;
  const std::size_t colon = upstream.find(':');
  if (colon != std::string::npos) {
    for (std::size_t i = 0; i < colon; ++i) {
      if (upstream[i] < '0' || upstream[i] > '9') return "has an epoch that is not a number";
    }
    if (colon == 0) return "has an empty epoch";
    upstream = upstream.substr(colon + 1);
  }
  if (upstream.empty() || upstream[0] < '0' || upstream[0] > '9') return "must start with a digit";
  for (const char c : upstream) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '+' || c == '~' || c == '-';
    if (!ok) return std::string("holds '") + c + "', which a Debian version can't";
  }
  if (upstream.back() == '-') return "ends in '-'";
  return std::string();
}

bool CheckDebOptions(const std::string& name, const PackageOptions& options, std::string& error) {
  if (!IsDebianPackageName(name)) {
    error = "the package takes the image's name, and '" + name +
            "' is no Debian package name (lower-case letters, digits, '+', '-' and '.'); give --name";
    return false;
  }
  if (options.version.empty()) {
    error = "a Debian package needs --version";
    return false;
  }
  const std::string versionProblem = DebianVersionProblem(options.version);
  if (!versionProblem.empty()) {
    error = "--version '" + options.version + "' " + versionProblem;
    return false;
  }
  if (options.maintainer.empty() || options.maintainer.find('<') == std::string::npos) {
    error = "a Debian package needs --maintainer \"Name <address>\"";
    return false;
  }
  return true;
}

bool BuildDebPackage(const ImageFacts& facts, const PackageOptions& options, const std::string& scratchFolder,
                     const std::string& debPath, std::ostream& err, std::string& error) {
  if (!CheckDebOptions(facts.name, options, error)) return false;
  const std::string architecture = Architecture(facts);
  if (architecture.empty()) {
    error = "the launcher's machine (ELF " + std::to_string(facts.machine) + ") has no Debian architecture here";
    return false;
  }

  const fs::path root = fs::u8path(scratchFolder) / "deb";
  const std::string installed = "/opt/" + facts.name;
  std::error_code code;
  fs::create_directories(root / "DEBIAN", code);
  fs::create_directories(root / "opt", code);
  fs::create_directories(root / "usr" / "bin", code);
  fs::copy(fs::u8path(facts.folder), root / "opt" / facts.name,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
  if (code) {
    error = "cannot stage the image: " + code.message();
    return false;
  }
  fs::create_symlink(installed + "/" + facts.launcher, root / "usr" / "bin" / facts.name, code);
  if (code) {
    error = "cannot stage the command: " + code.message();
    return false;
  }

  const std::string description =
      !options.description.empty() ? options.description
      : !facts.serviceDescription.empty() ? facts.serviceDescription : facts.name;
  const fs::perms script = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  std::string unit;
  if (!facts.serviceName.empty()) {
    if (facts.installSwitch.empty()) {
      error = "InstallSwitch is empty, so the launcher can't write the service's unit";
      return false;
    }
    if (!WriteUnit(facts, root, installed, scratchFolder, unit, error)) return false;
    const MaintainerScripts scripts = ServiceScripts(unit, facts.serviceManualStart);
    if (!WriteText(root / "DEBIAN" / "postinst", scripts.postinst, script, error) ||
        !WriteText(root / "DEBIAN" / "prerm", scripts.prerm, script, error) ||
        !WriteText(root / "DEBIAN" / "postrm", scripts.postrm, script, error)) {
      return false;
    }
  }

  // What Debian asks of every package: its copyright and changelog, and
  // the one place it departs from the file system layout said once.
  const fs::path doc = root / "usr" / "share" / "doc" / facts.name;
  fs::create_directories(doc, code);
  fs::create_directories(root / "usr" / "share" / "lintian" / "overrides", code);
  const std::string changelog = facts.name + " (" + options.version + ") unstable; urgency=medium\n\n  * Packaged by corvid-pack.\n\n -- " +
                                options.maintainer + "  " + ChangelogDate() + "\n";
  std::vector<std::uint8_t> packed;
  if (!GzipBytes(std::vector<std::uint8_t>(changelog.begin(), changelog.end()), packed, true) ||
      !WriteFileReplacing((doc / "changelog.gz").u8string(), packed, std::string(), error) ||
      !WriteText(doc / "copyright",
                 facts.name + "\n\nCopyright (C) " + options.maintainer +
                     "\n\nThe Java runtime in " + installed + "/runtime carries its own notices in its legal folder.\n",
                 plain, error) ||
      !WriteText(root / "usr" / "share" / "lintian" / "overrides" / facts.name,
                 "# An application image is self-contained add-on software, kept whole under /opt.\n" + facts.name +
                     ": dir-or-file-in-opt\n",
                 plain, error)) {
    if (error.empty()) error = "cannot write the changelog";
    return false;
  }

  std::uint64_t bytes = 0;
  if (!NormaliseModes(root / "opt", bytes, error) || !NormaliseModes(root / "usr", bytes, error)) return false;
  if (!unit.empty()) NormaliseModes(root / "lib", bytes, error);
  const std::string depends = SharedLibraryDepends(root, installed, scratchFolder, err);
  std::uint64_t installedBytes = 0;
  for (fs::recursive_directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
    if (it->path().parent_path().filename() == "DEBIAN" && it->path().parent_path().parent_path() == root) continue;
    if (it->is_regular_file(code) && !fs::is_symlink(it->symlink_status(code))) installedBytes += it->file_size(code);
  }
  const std::string control = "Package: " + facts.name + "\nVersion: " + options.version +
                              "\nArchitecture: " + architecture + "\nMaintainer: " + options.maintainer +
                              "\nInstalled-Size: " + std::to_string((installedBytes + 1023) / 1024) +
                              "\nDepends: " + depends + "\nSection: misc\nPriority: optional\nDescription: " +
                              ControlDescription(description);
  if (!WriteText(root / "DEBIAN" / "control", control, plain, error)) return false;

  // xz at its lowest level: the runtime's modules are deflated already, and
  // the default level makes the package a few percent smaller in twenty
  // times the time.
  const std::vector<std::string> command{"dpkg-deb", "--root-owner-group", "-Zxz", "-z1", "--build", root.u8string(),
                                         debPath};
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratchFolder, kDpkgHint, status, output, error)) return false;
  if (status != 0) {
    error = ToolFailure(command, status, output);
    return false;
  }
  return true;
}

}  // namespace corvid::pack
