#include "os/file_reading.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "os/owned_handle.h"
#include "os/win32/kernel_handle.h"
#include "os/win32/long_path.h"
#include "os/win32/text_limits.h"
#include "os/win32/wide_text.h"

namespace os {

bool ReadFileBytes(const std::string& path, std::size_t maxBytes, std::string& data) {
  data.clear();
  if (path.empty()) return false;
  const StdFile file(::_wfopen(FilePath(path).c_str(), L"rb"));
  if (!file) return false;
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  while (data.size() < maxBytes) {
    const std::size_t want = maxBytes - data.size() < buffer.size() ? maxBytes - data.size() : buffer.size();
    const std::size_t got = std::fread(buffer.data(), 1, want, file.Get());
    data.append(buffer.data(), got);
    if (got < want) {
      ok = std::ferror(file.Get()) == 0;
      break;
    }
  }
  return ok;
}

bool ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data) {
  data.clear();
  if (path.empty()) return false;
  const StdFile file(::_wfopen(FilePath(path).c_str(), L"rb"));
  if (!file || _fseeki64(file.Get(), static_cast<__int64>(offset), SEEK_SET) != 0) return false;
  data.resize(size);
  const std::size_t got = std::fread(&data[0], 1, size, file.Get());
  data.resize(got);
  return got == size || std::ferror(file.Get()) == 0;
}

bool ResolveFileLinks(const std::string& path, std::string& resolved) {
  resolved.clear();
  if (path.empty()) return false;
  const std::wstring wide = FilePath(path);
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too.
  HANDLE opened = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const KernelHandle handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
  std::wstring final;
  if (handle && ReadWideText(
                    [&](wchar_t* buffer, DWORD size) {
                      return ::GetFinalPathNameByHandleW(handle.Get(), buffer, size, 0);
                    },
                    final)) {
    resolved = Narrow(PlainPathForm(final));
    return true;
  }
  // Without a final path (an old system), the full path is the best there is.
  std::wstring full;
  if (!ReadFullPath(PlainPath(path), full)) return false;
  resolved = Narrow(full);
  return true;
}

}  // namespace os
