// The file-then-folder case, asked of a backend of the OS seam: a file made,
// then a folder beside it, and every question about either answered alike.
// The fakes and the POSIX backend run the same table, so the fakes are shown
// to behave as one disk does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/directory.h"
#include "os/error.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/process.h"

namespace corvid::testing {

// A listing's entries, folders ending in "/", sorted: the systems list in
// orders of their own.
inline std::vector<std::string> ListedNames(const std::string& folder) {
  std::vector<std::string> names;
  os::DirectoryEntry entry;
  const os::DirectoryListing listing(os::OpenDirectoryListing(folder, entry));
  if (!listing) return names;
  do {
    names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
  } while (os::ReadNextDirectoryEntry(listing.Get(), entry));
  std::sort(names.begin(), names.end());
  return names;
}

// root: an empty folder the process may enter; separator: the platform's.
inline void ExpectFileThenFolderAgree(const std::string& root, char separator) {
  const std::string file = root + separator + "made.jar";
  const std::string folder = root + separator + "sub";
  {
    os::File made = os::CreateNewFile(file);
    ASSERT_TRUE(static_cast<bool>(made)) << file;
    const std::uint8_t data[] = {'j', 'a', 'r'};
    std::uint32_t written = 0;
    ASSERT_TRUE(os::WriteToFile(made, data, sizeof data, written));
    EXPECT_EQ(written, sizeof data);
  }
  ASSERT_TRUE(os::MakeDirectory(folder)) << folder;

  std::string start;
  ASSERT_TRUE(os::ReadCurrentDirectory(start));
  const struct {
    const char* what;
    std::string path;
    bool exists;
    bool isFile;
    os::PathKind kind;
  } rows[] = {
      {"the file", file, true, true, os::PathKind::Other},
      {"the folder", folder, true, false, os::PathKind::Directory},
      {"the folder with a separator", folder + separator, true, false, os::PathKind::Directory},
      {"the folder that holds both", root, true, false, os::PathKind::Directory},
      {"nothing", root + separator + "missing", false, false, os::PathKind::Missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(os::PathExists(row.path), row.exists);
    EXPECT_EQ(os::FileExists(row.path), row.isFile);
    EXPECT_EQ(os::QueryPathKind(row.path), row.kind);
    std::string data;
    EXPECT_EQ(os::ReadFileBytes(row.path, 16, data), row.isFile);
    EXPECT_EQ(data, row.isFile ? "jar" : "");
    EXPECT_EQ(static_cast<bool>(os::OpenExistingForReading(row.path)), row.isFile);
    const bool entered = os::ChangeCurrentDirectory(row.path);
    EXPECT_EQ(entered, row.kind == os::PathKind::Directory);
    if (entered) {
      ASSERT_TRUE(os::ChangeCurrentDirectory(start));
    }
  }
  EXPECT_EQ(ListedNames(root), (std::vector<std::string>{"../", "./", "made.jar", "sub/"}));
  EXPECT_EQ(ListedNames(folder), (std::vector<std::string>{"../", "./"}));

  // Each stands in the other's way.
  EXPECT_FALSE(static_cast<bool>(os::CreateNewFile(folder)));
  EXPECT_FALSE(os::MakeDirectory(file));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);

  // A folder goes only once it is empty; then neither is found.
  {
    os::File inner = os::CreateNewFile(folder + separator + "inner.jar");
    ASSERT_TRUE(static_cast<bool>(inner));
  }
  EXPECT_FALSE(os::RemoveEmptyDirectory(folder));
  EXPECT_EQ(os::QueryPathKind(folder), os::PathKind::Directory);
  EXPECT_EQ(ListedNames(folder), (std::vector<std::string>{"../", "./", "inner.jar"}));
  EXPECT_TRUE(os::RemoveFile(folder + separator + "inner.jar"));
  EXPECT_TRUE(os::RemoveEmptyDirectory(folder));
  EXPECT_TRUE(os::RemoveFile(file));
  for (const std::string& gone : {file, folder}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(os::PathExists(gone));
    EXPECT_FALSE(os::FileExists(gone));
    EXPECT_EQ(os::QueryPathKind(gone), os::PathKind::Missing);
    EXPECT_FALSE(os::ChangeCurrentDirectory(gone));
  }
  EXPECT_EQ(ListedNames(root), (std::vector<std::string>{"../", "./"}));
}

}  // namespace corvid::testing
