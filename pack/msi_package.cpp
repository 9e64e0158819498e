#include "pack/msi_package.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "formats/bytes.h"
#include "pack/external_tool.h"
#include "pack/host_files.h"

namespace corvid::pack {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWixlHint = "install it (Debian: apt-get install wixl)";
constexpr const char* kLauncherFileId = "fLauncher";
constexpr const char* kWindowedFileId = "fWindowed";
constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr int kTypesSupported = 7;  // error, warning and information, as -install registers

std::string Xml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A GUID that stays the same for the same text: the product's upgrade code
// from its name and maker, so that every build of one product is one product
// to Windows, and each component's from the folder it installs.
std::string StableGuid(const std::string& text) {
  const std::uint64_t high = bytes::NameHash(text);
  const std::uint64_t low = bytes::NameHash(text + "\x01" + std::to_string(high));
  char guid[40];
  std::snprintf(guid, sizeof(guid), "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>((high & 0x0FFF) | 0x4000),  // shaped as a version-4 GUID
                static_cast<unsigned>(((low >> 48) & 0x3FFF) | 0x8000),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return guid;
}

// The version the package gets: --version, else the launcher's own.
std::string GivenVersion(const ImageFacts& facts, const PackageOptions& options) {
  if (!options.version.empty()) return options.version;
  for (const char* key : {"ProductVersion", "FileVersion"}) {
    const auto found = facts.properties.find(key);
    if (found != facts.properties.end() && !found->second.empty()) return found->second;
  }
  return std::string();
}

std::string Property(const ImageFacts& facts, const char* key, const std::string& otherwise) {
  const auto found = facts.properties.find(key);
  return found != facts.properties.end() && !found->second.empty() ? found->second : otherwise;
}

struct WxsWriter {
  const ImageFacts& facts;
  std::string upgradeCode;
  std::string win64;
  std::string serviceParts;  // inside the launcher's component
  std::string xml;
  std::vector<std::string> components;
  int next = 0;

  std::string NewId(char kind) { return std::string(1, kind) + std::to_string(++next); }

  // One component per folder, its first file the key path (the launcher's
  // in the top folder, which also carries the service's rows).
  // Sources are named relative to the image: wixl reads them from its
  // current folder.
  bool Folder(const fs::path& folder, const std::string& relative, const std::string& indent, std::string& error) {
    std::vector<fs::directory_entry> entries;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder, code)) entries.push_back(entry);
    if (code) {
      error = "cannot list " + folder.u8string() + ": " + code.message();
      return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    std::vector<fs::path> files;
    for (const auto& entry : entries) {
      if (!entry.is_directory(code)) files.push_back(entry.path());
    }
    const bool top = relative.empty();
    if (top) {
      const auto launcher = std::find_if(files.begin(), files.end(),
                                         [&](const fs::path& p) { return p.filename().u8string() == facts.launcher; });
      if (launcher != files.end()) std::rotate(files.begin(), launcher, launcher + 1);
    }
    if (!files.empty()) {
      const std::string id = NewId('c');
      components.push_back(id);
      xml += indent + "<Component Id=\"" + id + "\" Guid=\"" + StableGuid(upgradeCode + "/" + relative) + "\"" +
             win64 + ">\n";
      for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().u8string();
        const std::string fileId = top && name == facts.launcher           ? kLauncherFileId
                                   : top && name == facts.windowedLauncher ? kWindowedFileId
                                                                           : NewId('f');
        const std::string source = relative.empty() ? name : relative.substr(1) + "/" + name;
        xml += indent + "  <File Id=\"" + fileId + "\" Name=\"" + Xml(name) + "\" Source=\"" + Xml(source) + "\"" +
               (i == 0 ? " KeyPath=\"yes\"" : "") + "/>\n";
      }
      if (top) xml += serviceParts;
      xml += indent + "</Component>\n";
    }
    for (const auto& entry : entries) {
      if (!entry.is_directory(code)) continue;
      const std::string name = entry.path().filename().u8string();
      xml += indent + "<Directory Id=\"" + NewId('d') + "\" Name=\"" + Xml(name) + "\">\n";
      if (!Folder(entry.path(), relative + "/" + name, indent + "  ", error)) return false;
      xml += indent + "</Directory>\n";
    }
    return true;
  }
};

}  // namespace

bool MsiProductVersion(const std::string& given, std::string& version, std::string& error) {
  if (given.empty()) {
    error = "an MSI needs --version, or the launcher's ProductVersion or FileVersion";
    return false;
  }
  const unsigned long limits[] = {255, 255, 65535};
  std::size_t at = 0;
  version.clear();
  for (int part = 0; part < 3 && at < given.size(); ++part) {
    std::size_t end = at;
    while (end < given.size() && given[end] >= '0' && given[end] <= '9') ++end;
    if (end == at || end - at > 5 || std::stoul(given.substr(at, end - at)) > limits[part]) {
      error = "the version '" + given + "' is no MSI product version (major.minor.build, at most 255.255.65535)";
      return false;
    }
    version += (part == 0 ? "" : ".") + given.substr(at, end - at);
    if (end < given.size() && given[end] != '.') break;
    at = end + 1;
  }
  return true;
}

bool BuildMsiPackage(const ImageFacts& facts, const PackageOptions& options, const SignOptions& sign,
                     const std::string& scratchFolder, const std::string& msiPath, std::ostream& err,
                     std::string& error) {
  (void)err;
  std::string version;
  if (!MsiProductVersion(GivenVersion(facts, options), version, error)) return false;
  const std::string product = Property(facts, "ProductName", facts.name);
  const std::string manufacturer = !options.maintainer.empty() ? options.maintainer
                                                               : Property(facts, "CompanyName", facts.name);
  const std::string description = !options.description.empty() ? options.description
                                                                : Property(facts, "FileDescription", product);

  if (!facts.serviceName.empty() && facts.installSwitch.empty()) {
    error = "InstallSwitch is empty, so the installer can't have the launcher register its service";
    return false;
  }
  WxsWriter w{facts, StableGuid("upgrade/" + manufacturer + "/" + product), facts.wide ? " Win64=\"yes\"" : "", {},
              {}, {}, 0};
  const std::string service = Xml(facts.serviceName);
  if (!facts.serviceName.empty()) {
    // The service itself is registered by the launcher's own -install (a
    // quoted ImagePath, the description, recovery and account as it writes
    // them); the installer's tables start it, stop it and delete it, and
    // its rows of the event-log source make the uninstall remove that too.
    w.serviceParts = std::string("              <ServiceControl Id=\"ServiceControl\" Name=\"") + service + "\"" +
                     (facts.serviceManualStart ? "" : " Start=\"install\"") +
                     " Stop=\"both\" Remove=\"uninstall\" Wait=\"yes\"/>\n"
                     "              <RegistryKey Root=\"HKLM\" Key=\"" + Xml(kEventLogKey) + service + "\">\n"
                     "                <RegistryValue Name=\"EventMessageFile\" Type=\"expandable\" Value=\"[#" +
                     kLauncherFileId + "]\"/>\n"
                     "                <RegistryValue Name=\"TypesSupported\" Type=\"integer\" Value=\"" +
                     std::to_string(kTypesSupported) + "\"/>\n"
                     "              </RegistryKey>\n";
  }
  std::string folders;
  std::swap(w.xml, folders);
  if (!w.Folder(fs::u8path(facts.folder), std::string(), "          ", error)) return false;
  std::swap(w.xml, folders);

  std::string wxs = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
                    "  <Product Id=\"" + StableGuid("product/" + w.upgradeCode + "/" + version) + "\" Name=\"" +
                    Xml(product) + "\" Language=\"1033\" Version=\"" + version + "\" Manufacturer=\"" +
                    Xml(manufacturer) + "\" UpgradeCode=\"" + w.upgradeCode + "\">\n"
                    "    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\" Description=\"" +
                    Xml(description) + "\" Manufacturer=\"" + Xml(manufacturer) + "\"/>\n"
                    "    <Media Id=\"1\" Cabinet=\"image.cab\" EmbedCab=\"yes\"/>\n"
                    "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n"
                    "      <Directory Id=\"" + std::string(facts.wide ? "ProgramFiles64Folder" : "ProgramFilesFolder") +
                    "\">\n"
                    "        <Directory Id=\"INSTALLDIR\" Name=\"" + Xml(facts.name) + "\">\n" +
                    folders +
                    "        </Directory>\n"
                    "      </Directory>\n";
  if (!facts.windowedLauncher.empty()) {
    w.components.push_back("cShortcut");
    wxs += "      <Directory Id=\"ProgramMenuFolder\">\n"
           "        <Component Id=\"cShortcut\" Guid=\"" + StableGuid(w.upgradeCode + "/shortcut") + "\"" + w.win64 +
           ">\n"
           "          <Shortcut Id=\"StartMenuShortcut\" Name=\"" + Xml(product) + "\" Target=\"[#" +
           (facts.windowedLauncher == facts.launcher ? kLauncherFileId : kWindowedFileId) +
           "]\" WorkingDirectory=\"INSTALLDIR\"/>\n"
           "          <RegistryValue Root=\"HKLM\" Key=\"Software\\" + Xml(manufacturer) + "\\" + Xml(product) +
           "\" Name=\"StartMenuShortcut\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n"
           "        </Component>\n"
           "      </Directory>\n";
  }
  wxs += "    </Directory>\n";
  if (!facts.serviceName.empty()) {
    // After the installer's own registry rows, so the launcher's values (the
    // message file as an expandable string) are the ones that stay.
    wxs += "    <CustomAction Id=\"RegisterService\" FileKey=\"" + std::string(kLauncherFileId) + "\" ExeCommand=\"" +
           Xml(facts.installSwitch) + "\" Execute=\"deferred\" Impersonate=\"no\" Return=\"check\"/>\n"
           "    <InstallExecuteSequence>\n"
           "      <Custom Action=\"RegisterService\" After=\"WriteRegistryValues\">NOT Installed AND NOT REMOVE</Custom>\n"
           "    </InstallExecuteSequence>\n";
  }
  wxs += "    <Feature Id=\"Application\" Level=\"1\">\n";
  for (const std::string& component : w.components) wxs += "      <ComponentRef Id=\"" + component + "\"/>\n";
  wxs += "    </Feature>\n  </Product>\n</Wix>\n";

  const std::string source = scratchFolder + "/image.wxs";
  const std::string built = scratchFolder + "/image.msi";
  if (!WriteFileReplacing(source, std::vector<std::uint8_t>(wxs.begin(), wxs.end()), std::string(), error)) {
    return false;
  }
  const std::vector<std::string> command{"sh", "-c", "cd \"$1\" && shift && exec wixl \"$@\"", "sh", facts.folder,
                                         "-a", facts.wide ? "x64" : "x86", "-o", built, source};
  int status = 0;
  std::string output;
  if (!RunExternalToolCapturing(command, scratchFolder, kWixlHint, status, output, error)) return false;
  std::vector<std::uint8_t> msi;
  if (status == 127) {
    error = "wixl was not found on PATH; " + std::string(kWixlHint);
    return false;
  }
  if (status != 0 || !ReadWholeFile(built, msi, error)) {
    error = ToolFailure({"wixl"}, status, output);
    return false;
  }
  if (!sign.certificate.empty() && !SignImage(sign, msiPath, msi, error)) {
    error = "--sign: " + error;
    return false;
  }
  if (!WriteFileReplacing(msiPath, msi, std::string(), error)) return false;
  std::error_code code;
  fs::permissions(fs::u8path(msiPath), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add, code);
  return true;
}

}  // namespace corvid::pack
