// Windows launches: ShellExecuteW with the shell's default action; the clipboard in the ANSI
// and Unicode text formats.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <cstring>

#include "platform/launcher.h"
#include "platform/platform_text.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

// The shell call holds each text in 256 characters. A longer one is refused instead of cut:
// a cut path or address would open something else than was asked for.
constexpr size_t ShellTextLimit = 255;

bool FitsShell(const std::string& text) {
  return Utf16Length(text) <= ShellTextLimit && text.find('\0') == std::string::npos;
}

// The wide text of a shell argument; null for an empty one.
const wchar_t* ShellArgument(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Shell extensions behind the default action may be COM objects.
void InitComOnce() {
  static const HRESULT hr =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)hr;
}

// Copies bytes (their terminating NUL included) into movable global memory for the clipboard.
TGlobalMemory GlobalCopy(const void* data, size_t bytes) {
  TGlobalMemory mem(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!mem.Valid()) return mem;
  void* p = GlobalLock(mem.Get());
  if (p == nullptr) return TGlobalMemory();
  std::memcpy(p, data, bytes);
  GlobalUnlock(mem.Get());
  return mem;
}

bool PutOnClipboard(UINT format, const void* data, size_t bytes) {
  TGlobalMemory mem = GlobalCopy(data, bytes);
  if (!mem.Valid() || SetClipboardData(format, mem.Get()) == nullptr) return false;
  mem.Release();  // the clipboard owns it now
  return true;
}

class TWin32Launcher : public ILauncher {
 public:
  bool ShellOpen(const std::string& target, const std::string& params, const std::string& folder,
                 int showCommand, std::string* err) override {
    if (target.empty() || !FitsShell(target) || !FitsShell(params) || !FitsShell(folder)) {
      if (err != nullptr) *err = SystemErrorText(ERROR_INVALID_NAME);
      return false;
    }
    InitComOnce();
    const std::wstring wideTarget = Widen(target), wideParams = Widen(params),
                       wideFolder = Widen(folder);
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, wideTarget.c_str(), ShellArgument(wideParams),
                                     ShellArgument(wideFolder), showCommand);
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    if (err != nullptr) *err = SystemErrorText(GetLastError());
    return false;
  }

  bool CopyToClipboard(const std::string& text, std::string& errorText) override {
    TClipboardSession clipboard;
    if (!clipboard.Open()) {
      errorText = "Cannot open clipboard: " + SystemErrorText(GetLastError());
      return false;
    }
    // Text up to a NUL is all the clipboard formats can hold; the ANSI form has '?' for what
    // its code page lacks.
    const std::wstring wide = Widen(text.c_str());
    bool replaced = false;
    const std::string ansi = CodePageText(text.c_str(), replaced);
    if (!EmptyClipboard() || !PutOnClipboard(CF_TEXT, ansi.c_str(), ansi.size() + 1) ||
        !PutOnClipboard(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t))) {
      errorText = "Cannot copy to clipboard: " + SystemErrorText(GetLastError());
      return false;
    }
    return true;
  }
};

}  // namespace

std::string HelpManualFile(const std::string& folder) {
  const std::string chm = folder + std::string(HelpManualName);
  const DWORD attributes = GetFileAttributesW(Widen(chm).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return chm;
  return folder + "volumar.html";
}

ILauncher& NativeLauncher() {
  static TWin32Launcher l;
  return l;
}

}  // namespace volumar::platform
