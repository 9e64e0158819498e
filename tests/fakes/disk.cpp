#include "tests/fakes/fake_files.h"

#include "tests/fakes/fake_os.h"

namespace fake {

namespace {

// Never destroyed: files held open in statics of the code under test (the
// lock file an instance keeps until its process ends) close after every
// other static of the process is gone.
Disk& gDisk = *new Disk();
const ResetHook gResetDisk([] { gDisk = Disk(); });

std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Paths with nothing above them to make: a drive ("C:"), the root, none.
bool IsTop(const std::string& path) { return path.empty() || path.back() == ':' || path == "/"; }

char SeparatorOf(const std::string& folderPath) {
  return folderPath.find('/') != std::string::npos && folderPath.find('\\') == std::string::npos ? '/' : '\\';
}

// The path of a folder's entry; names in "." may be kept bare.
std::string ChildPath(const std::string& folderPath, const std::string& name) {
  const std::string joined = folderPath + SeparatorOf(folderPath) + name;
  if (folderPath == "." && gDisk.files.count(joined) == 0 && gDisk.directories.count(joined) == 0 &&
      gDisk.links.count(joined) == 0) {
    return name;
  }
  return joined;
}

}  // namespace

Disk& GetDisk() { return gDisk; }

std::string FolderKey(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

DiskFolder* FindFolder(const std::string& path) {
  const auto it = gDisk.directories.find(FolderKey(path));
  return it == gDisk.directories.end() ? nullptr : &it->second;
}

void NoteInListing(const std::string& path) {
  DiskFolder* folder = FindFolder(ParentOf(path));
  if (folder == nullptr) return;
  const std::string name = NameOf(path);
  for (const std::string& listed : folder->listing) {
    if (listed == name) return;
  }
  folder->listing.push_back(name);
}

void DropFromListing(const std::string& path) {
  DiskFolder* folder = FindFolder(ParentOf(path));
  if (folder == nullptr) return;
  const std::string name = NameOf(path);
  for (auto it = folder->listing.begin(); it != folder->listing.end(); ++it) {
    if (*it == name) {
      folder->listing.erase(it);
      return;
    }
  }
}

std::vector<os::DirectoryEntry> ListingOf(const std::string& folderPath, const DiskFolder& folder) {
  const std::string base = FolderKey(folderPath);
  std::vector<os::DirectoryEntry> entries;
  for (const std::string& name : folder.listing) {
    if (name == "." || name == "..") {
      entries.push_back(os::DirectoryEntry{name, true});
      continue;
    }
    const std::string path = ChildPath(base, name);
    const bool isFolder = gDisk.directories.count(path) != 0;
    if (!isFolder && gDisk.files.count(path) == 0 && gDisk.links.count(path) == 0) continue;
    const auto link = gDisk.links.find(path);
    const bool leadsToFolder = link != gDisk.links.end() && gDisk.directories.count(link->second) != 0;
    entries.push_back(os::DirectoryEntry{name, isFolder || leadsToFolder});
  }
  return entries;
}

DiskFolder& MakeFolders(const std::string& path) {
  const std::string key = FolderKey(path);
  if (DiskFolder* folder = FindFolder(key)) return *folder;
  const std::string parent = ParentOf(key);
  if (parent != key && !IsTop(parent)) MakeFolders(parent);
  DiskFolder& folder = gDisk.directories[key];
  NoteInListing(key);
  return folder;
}

DiskFile& PutFile(const std::string& path, const std::string& data) {
  const std::string parent = ParentOf(path);
  if (!IsTop(parent)) MakeFolders(parent);
  auto it = gDisk.files.find(path);
  if (it == gDisk.files.end()) {
    it = gDisk.files.emplace(path, DiskFile()).first;
    it->second.identity = gDisk.nextIdentity++;
    NoteInListing(path);
  }
  it->second.data = data;
  return it->second;
}

DiskFolder& ListFolder(const std::string& path, const std::vector<os::DirectoryEntry>& entries) {
  const std::string key = FolderKey(path);
  MakeFolders(key);
  std::vector<std::string> names;
  for (const os::DirectoryEntry& entry : entries) {
    names.push_back(entry.name);
    if (entry.name == "." || entry.name == "..") continue;
    const std::string child = ChildPath(key, entry.name);
    if (gDisk.files.count(child) != 0 || gDisk.directories.count(child) != 0) continue;
    if (entry.isDirectory) {
      MakeFolders(child);
    } else {
      PutFile(child);
    }
  }
  DiskFolder& folder = *FindFolder(key);
  folder.listing = names;
  return folder;
}

void PutIniValue(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  if (gDisk.files.count(path) == 0) PutFile(path);
  gDisk.ini[path][section][key] = value;
}

OpenFile* FindOpenFile(const os::File& file) {
  const auto it = gDisk.open.find(file.Get());
  return it == gDisk.open.end() ? nullptr : &it->second;
}

bool OtherHandleConflicts(const OpenFile& self, bool exclusive) {
  for (const auto& open : gDisk.open) {
    const OpenFile& other = open.second;
    if (&other == &self || other.lock == 0 || other.path != self.path || other.identity != self.identity) continue;
    if (exclusive || other.lock == 2) return true;
  }
  return false;
}

os::File OpenOnDisk(const std::string& path, bool forWriting, bool lockFile) {
  const std::intptr_t handle = gDisk.nextHandle++;
  const auto file = gDisk.files.find(path);
  gDisk.open[handle] = OpenFile{path, forWriting, file == gDisk.files.end() ? 0 : file->second.identity, 0, lockFile, 0};
  ++(lockFile ? gDisk.openLockFiles : gDisk.openHandles);
  return os::File(handle);
}

}  // namespace fake
