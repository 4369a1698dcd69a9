// The traits of the Win32 handles the platform layer opens, for the owner in scoped_handle.h.
#pragma once

#include <windows.h>

#include <utility>

#include "platform/scoped_handle.h"

namespace volumar::platform {

// Kernel objects: files and devices. CreateFile reports failure as INVALID_HANDLE_VALUE,
// other calls as null; neither is closed.
struct TKernelHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct TFindHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};

struct TRegKeyTraits {
  static HKEY None() { return nullptr; }
  static bool Valid(HKEY h) { return h != nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};

struct TLibraryTraits {
  static HMODULE None() { return nullptr; }
  static bool Valid(HMODULE h) { return h != nullptr; }
  static void Close(HMODULE h) { FreeLibrary(h); }
};

// Global memory: owned until SetClipboardData takes it over.
struct TGlobalTraits {
  static HGLOBAL None() { return nullptr; }
  static bool Valid(HGLOBAL h) { return h != nullptr; }
  static void Close(HGLOBAL h) { GlobalFree(h); }
};

using TKernelHandle = TScopedHandle<HANDLE, TKernelHandleTraits>;
using TFindHandle = TScopedHandle<HANDLE, TFindHandleTraits>;
using TRegKey = TScopedHandle<HKEY, TRegKeyTraits>;
using TLibrary = TScopedHandle<HMODULE, TLibraryTraits>;
using TGlobalMemory = TScopedHandle<HGLOBAL, TGlobalTraits>;

// The clipboard is open from a successful OpenClipboard until this goes.
class TClipboardSession {
 public:
  TClipboardSession() : open_(OpenClipboard(nullptr) != 0) {}
  ~TClipboardSession() {
    if (open_) CloseClipboard();
  }
  TClipboardSession(const TClipboardSession&) = delete;
  TClipboardSession& operator=(const TClipboardSession&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

}  // namespace volumar::platform
