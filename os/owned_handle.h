// The one owner for every handle of the seam and its backends: move-only,
// the handle is closed by the given function when the owner goes. Empty is
// the handle type's zero unless the type says otherwise (-1 for a
// descriptor).
#pragma once

#include <cstdio>
#include <utility>

namespace os {

template <typename Handle, void (*Close)(Handle), Handle kEmpty = Handle()>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~Owned() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != kEmpty; }
  Handle Release() { return std::exchange(handle_, kEmpty); }
  void Reset(Handle handle = kEmpty) {
    Handle old = std::exchange(handle_, handle);
    if (old != kEmpty) Close(old);
  }

 private:
  Handle handle_ = kEmpty;
};

// A C library stream, which both backends open to read whole files.
inline void CloseStdFile(std::FILE* file) { std::fclose(file); }
using StdFile = Owned<std::FILE*, CloseStdFile>;

}  // namespace os
