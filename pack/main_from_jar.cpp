#include "pack/main_from_jar.h"

#include "formats/bytes.h"
#include "formats/slots.h"
#include "pack/host_files.h"
#include "pack/jar_manifest.h"

namespace corvid::pack {

namespace {

bool EndsWithJar(const std::string& path) {
  return path.size() >= 4 && EqualsIgnoringCase(std::string_view(path).substr(path.size() - 4), ".jar");
}

// The value the settings give field, or null when they give none.
const Setting* GivenSetting(const std::vector<Setting>& settings, const char* field) {
  const Setting* given = nullptr;
  for (const Setting& s : settings) {
    if (s.slot != nullptr && std::string_view(s.slot->field) == field) given = &s;
  }
  return given;
}

std::string& SlotText(LauncherContents& contents, const char* field) {
  return contents.slotTexts[FindSlotByField(field) - kSlots];
}

bool StoreSlot(LauncherContents& contents, const char* field, const std::string& value, const std::string& origin,
               std::string& error) {
  const SlotDef& slot = *FindSlotByField(field);
  std::string problem;
  if (!ValidateValue(slot, value, problem)) {
    error = origin + ": " + problem;
    return false;
  }
  const std::string stored = ToStoredText(slot, value);
  if (!CheckEncodable(contents.format, stored, problem)) {
    error = origin + ": " + field + " value '" + value + "' " + problem;
    return false;
  }
  SlotText(contents, field) = stored;
  return true;
}

}  // namespace

bool TakeMainClassFromJar(const std::string& mainJar, const std::vector<std::string>& packages,
                          const std::vector<Setting>& settings, LauncherContents& contents,
                          std::vector<std::string>& notes, std::string& error) {
  const bool mainClassGiven = GivenSetting(settings, "MainClass") != nullptr;
  const std::string& mainJarSlot = SlotText(contents, "MainJar");
  std::string jar, origin;
  if (!mainJar.empty()) {
    origin = "--main-jar " + mainJar;
    // MainJar starts the jar as java -jar does and ignores MainClass.
    if (!mainJarSlot.empty()) {
      error = origin + ": MainJar is set ('" + mainJarSlot +
              "'), which starts that jar as java -jar does; give --main-jar or MainJar, not both";
      return false;
    }
    const Setting* classPath = GivenSetting(settings, "ClassPath");
    const std::string entries =
        classPath != nullptr && !classPath->value.empty() ? mainJar + ";" + classPath->value : mainJar;
    if (!StoreSlot(contents, "ClassPath", entries, origin, error)) return false;
    jar = mainJar;
  } else if (!packages.empty() && EndsWithJar(packages[0]) && mainJarSlot.empty()) {
    // A launcher packed before keeps its main class, as every slot not named does.
    const SlotDef& slot = *FindSlotByField("MainClass");
    const std::string& current = SlotText(contents, "MainClass");
    if (current != slot.shippedDefault && !current.empty()) return true;
    origin = "--package " + packages[0];
    jar = packages[0];
  }
  if (jar.empty() || mainClassGiven) return true;

  std::vector<std::uint8_t> bytes;
  std::string manifest;
  bool found = false;
  if (!ReadWholeFile(jar, bytes, error)) {
    error = origin + ": " + error;
    return false;
  }
  if (!ReadJarManifest(bytes, manifest, found, error)) {
    error = origin + ": " + error + "; give the main class with --set MainClass=NAME";
    return false;
  }
  std::string className = found ? MainAttribute(manifest, "Main-Class") : std::string();
  if (className.empty()) {
    error = origin + ": the jar has no Main-Class in its manifest (META-INF/MANIFEST.MF); give the main class with "
            "--set MainClass=NAME, or --set MainJar=" + BaseName(jar) + " to start the jar as java -jar does";
    return false;
  }
  for (char& c : className) {
    if (c == '/') c = '.';
  }
  if (!StoreSlot(contents, "MainClass", className, origin + ": the manifest's Main-Class", error)) return false;
  notes.push_back("MainClass=" + className + " from the Main-Class of " + BaseName(jar) + "'s manifest");
  return true;
}

}  // namespace corvid::pack
