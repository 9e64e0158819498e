// Directories of the file system: path kinds, listings, file identity and
// the platform's forms of configured path texts.
#pragma once

#include <cstdint>
#include <string>

#include "os/error.h"
#include "os/owned_handle.h"

namespace os {

enum class PathKind { Missing, Directory, Other };

// From the path's attributes (links followed): Missing when they can't be
// read.
PathKind QueryPathKind(const std::string& path);

// What makes a file itself, whatever the path to it: volume serial and file
// index on Windows, device and inode on POSIX.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

// False with the last error set when the file or directory can't be opened.
bool ReadFileIdentity(const std::string& path, FileIdentity& identity);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // links to directories count as directories
};

using ListingHandle = void*;

// Starts listing every entry of directory ("." and ".." included where the
// system lists them) and reads the first. Null with the last error set:
// kErrorFileNotFound or kErrorNoMoreFiles when there is nothing to list.
ListingHandle OpenDirectoryListing(const std::string& directory, DirectoryEntry& first);
// False with the last error set; kErrorNoMoreFiles at the end.
bool ReadNextDirectoryEntry(ListingHandle listing, DirectoryEntry& entry);
void CloseDirectoryListing(ListingHandle listing);
using DirectoryListing = Owned<ListingHandle, CloseDirectoryListing>;

// The separator between class path entries handed to the VM (';' on
// Windows, ':' on POSIX).
char ClassPathSeparator();

// A configured path text in the form the VM expects: as written on Windows,
// with "\" read as "/" on POSIX.
std::string NativePathText(const std::string& path);

// path resolved against the current directory when it is relative. False
// with the last error set.
bool MakeAbsolutePath(const std::string& path, std::string& absolute);

}  // namespace os
