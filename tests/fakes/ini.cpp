#include "os/ini.h"
#include "tests/fakes/fake_files.h"

namespace os {
std::string ReadIniString(const std::string& path, const std::string& section,
                          const std::string& key, std::size_t bufferSize) {
  // As the profile functions: a file that isn't there has no values.
  const fake::Disk& disk = fake::GetDisk();
  if (disk.files.count(path) == 0) return std::string();
  const auto file = disk.ini.find(path);
  if (file == disk.ini.end()) return std::string();
  const auto sec = file->second.find(section);
  if (sec == file->second.end()) return std::string();
  const auto value = sec->second.find(key);
  if (value == sec->second.end()) return std::string();
  std::string text = value->second;
  if (bufferSize > 0 && text.size() > bufferSize - 1) text.resize(bufferSize - 1);
  return text;
}
std::vector<std::string> ReadIniSectionNames(const std::string& path) {
  std::vector<std::string> names;
  const fake::Disk& disk = fake::GetDisk();
  if (disk.files.count(path) == 0) return names;
  const auto file = disk.ini.find(path);
  if (file == disk.ini.end()) return names;
  for (const auto& section : file->second) names.push_back(section.first);
  return names;
}

}  // namespace os
