#include "os/directory.h"

#include <functional>

#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_os.h"

namespace os {
namespace {
struct Listing {
  std::vector<DirectoryEntry> entries;
  os::ErrorCode nextError;
  std::size_t next;
};
void Fail(ErrorCode code) { fake::Get().lastError = code; }
}  // namespace

PathKind QueryPathKind(const std::string& path) {
  if (fake::FindFolder(path) != nullptr) return PathKind::Directory;
  if (fake::GetDisk().files.count(path) != 0) return PathKind::Other;
  Fail(kErrorFileNotFound);
  return PathKind::Missing;
}

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
  if (const fake::DiskFolder* folder = fake::FindFolder(path)) {
    const std::string key = fake::FolderKey(path);
    identity = folder->identity == FileIdentity{} ? FileIdentity{1, std::hash<std::string>()(key)} : folder->identity;
    return true;
  }
  const auto file = fake::GetDisk().files.find(path);
  if (file == fake::GetDisk().files.end()) {
    Fail(kErrorFileNotFound);
    return false;
  }
  identity = FileIdentity{2, file->second.identity};
  return true;
}

ListingHandle OpenDirectoryListing(const std::string& directory, DirectoryEntry& first) {
  fake::JavaOs().listedDirectories.push_back(directory);
  const fake::DiskFolder* folder = fake::FindFolder(directory);
  if (folder == nullptr) {
    Fail(kErrorPathNotFound);
    return nullptr;
  }
  if (folder->openError != 0) {
    Fail(folder->openError);
    return nullptr;
  }
  std::vector<DirectoryEntry> entries = fake::ListingOf(directory, *folder);
  if (entries.empty()) {
    Fail(folder->nextError != 0 ? folder->nextError : kErrorFileNotFound);
    return nullptr;
  }
  first = entries[0];
  return new Listing{std::move(entries), folder->nextError, 1};
}

bool ReadNextDirectoryEntry(ListingHandle listing, DirectoryEntry& entry) {
  auto* l = static_cast<Listing*>(listing);
  if (l == nullptr) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  if (l->next >= l->entries.size()) {
    Fail(l->nextError != 0 ? l->nextError : kErrorNoMoreFiles);
    return false;
  }
  entry = l->entries[l->next++];
  return true;
}

void CloseDirectoryListing(ListingHandle listing) { delete static_cast<Listing*>(listing); }

char ClassPathSeparator() { return fake::JavaOs().classPathSeparator; }

std::string NativePathText(const std::string& path) {
  if (fake::Get().pathSeparator != '/') return path;
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

bool MakeAbsolutePath(const std::string& path, std::string& absolute) {
  const char sep = fake::Get().pathSeparator;
  const bool isAbsolute = sep == '/' ? (!path.empty() && path[0] == '/')
                                     : (path.size() > 2 && path[1] == ':' && path[2] == '\\');
  if (isAbsolute) {
    absolute = path;
  } else if (path == "." || path.empty()) {
    absolute = fake::Get().currentDirectory;
  } else {
    absolute = fake::Get().currentDirectory + sep + path;
  }
  return true;
}
}  // namespace os
