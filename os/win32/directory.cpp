#include "os/directory.h"

#include <windows.h>

#include "os/win32/kernel_handle.h"
#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

PathKind QueryPathKind(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(FilePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Other;
}

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
  // FILE_FLAG_BACKUP_SEMANTICS opens directories; a junction is followed.
  KernelHandle file(::CreateFileW(FilePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info {};
  const BOOL ok = ::GetFileInformationByHandle(file.Get(), &info);
  const DWORD code = ::GetLastError();
  file.Reset();
  if (!ok) {
    ::SetLastError(code);
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

struct Listing {
  HANDLE find;
};

void Fill(const WIN32_FIND_DATAW& data, DirectoryEntry& entry) {
  entry.name = Narrow(data.cFileName);
  entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

ListingHandle OpenDirectoryListing(const std::string& directory, DirectoryEntry& first) {
  const std::string pattern = directory == "." ? std::string("*.*") : directory + "\\*.*";
  WIN32_FIND_DATAW data {};
  HANDLE find = ::FindFirstFileW(FilePath(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  Fill(data, first);
  return new Listing{find};
}

bool ReadNextDirectoryEntry(ListingHandle listing, DirectoryEntry& entry) {
  if (listing == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  WIN32_FIND_DATAW data {};
  if (!::FindNextFileW(static_cast<Listing*>(listing)->find, &data)) return false;
  Fill(data, entry);
  return true;
}

void CloseDirectoryListing(ListingHandle listing) {
  if (listing == nullptr) return;
  auto* l = static_cast<Listing*>(listing);
  ::FindClose(l->find);
  delete l;
}

char ClassPathSeparator() { return ';'; }

std::string NativePathText(const std::string& path) { return path; }

bool MakeAbsolutePath(const std::string& path, std::string& absolute) {
  std::wstring full;
  if (!ReadFullPath(PlainPath(path), full)) return false;
  absolute = Narrow(full);
  return true;
}

}  // namespace os
