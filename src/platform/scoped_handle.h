// Owners for what the platform layer opens (Win32 handles, POSIX descriptors), so that every exit
// path, including an error thrown half-way, closes each exactly once; and the one retry of a
// POSIX call that a signal interrupted.
#pragma once

#include <utility>

#ifndef _WIN32
#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#endif

namespace volumar::platform {

template <typename T, typename Traits>
class TScopedHandle {
 public:
  TScopedHandle() = default;
  explicit TScopedHandle(T h) : h_(h) {}
  ~TScopedHandle() { Reset(); }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  TScopedHandle(TScopedHandle&& other) noexcept : h_(std::exchange(other.h_, Traits::None())) {}
  TScopedHandle& operator=(TScopedHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.h_, Traits::None()));
    return *this;
  }

  T Get() const { return h_; }
  bool Valid() const { return Traits::Valid(h_); }
  explicit operator bool() const { return Valid(); }
  // For the out-parameter of a call that opens: closes what was held first.
  T* Out() {
    Reset();
    return &h_;
  }
  // Gives the handle up to whoever took it over (SetClipboardData owns its memory).
  T Release() { return std::exchange(h_, Traits::None()); }
  void Reset(T h = Traits::None()) {
    if (Traits::Valid(h_)) Traits::Close(h_);
    h_ = h;
  }

 private:
  T h_ = Traits::None();
};

#ifndef _WIN32
// A call that returns -1 with errno EINTR was interrupted by a signal before it did anything:
// it is made again. close is the exception (Linux releases the descriptor even then) and is
// never retried.
template <typename Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

struct TDescriptorTraits {
  static int None() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static void Close(int fd) { ::close(fd); }
};

using TDescriptor = TScopedHandle<int, TDescriptorTraits>;

// The whole content of a regular file (a system file such as /proc/self/mountinfo, a settings
// file), up to about limit bytes: a runaway file is read that far, never crashed on. False with
// nothing in text when it cannot be opened or read, or is no regular file (a FIFO would hang
// the reader, a device never end).
bool ReadWholeFile(const char* name, std::string& text, size_t limit = SIZE_MAX);
#endif

}  // namespace volumar::platform
