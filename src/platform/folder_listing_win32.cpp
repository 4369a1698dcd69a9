// Windows folder listing: FindFirstFileW / FindNextFileW / FindClose on long-path (\\?\) forms
// of the folders, names handed on as UTF-8; and the current directory of a drive through the
// process's current directory.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/folder_listing.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

TListOpen Failure(TListOpen outcome, DWORD code, std::string* reason) {
  if (reason != nullptr) *reason = SystemErrorText(code);
  return outcome;
}

// The form of a full path that the wide calls take as it stands: "\\?\C:\..." or
// "\\?\UNC\server\share\...". Names are then never trimmed of closing dots and blanks, nor
// cut at 260 characters. "." and ".." are resolved first, as the system would, since the
// long form takes them as names. A path the system cannot make full is left as it is.
std::wstring LongPathForm(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  std::wstring full(path.size() + 16, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
      if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
      return full;
    }
    full.assign(n, L'\0');
  }
  return path;
}

// A listing reads a folder by its path: Windows has no opening relative to a folder handle
// that FindFirstFileW could use, so the handle keeps the path (its long form, as UTF-8).
class TWin32Listing : public IFolderListing {
 public:
  TListOpen Open(const TFolderHandle& folder, std::string* reason) override {
    Close();
    // A NUL inside would silently list some other folder.
    if (folder.Path().find('\0') != std::string::npos)
      return Failure(TListOpen::loPathNotFound, ERROR_PATH_NOT_FOUND, reason);
    path_ = Widen(folder.Path());
    // FindFirstFileW returns entries of every attribute: hidden, system and folders alike.
    HANDLE h = FindFirstFileW((path_ + L"*").c_str(), &data_);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return Failure(
          code == ERROR_PATH_NOT_FOUND ? TListOpen::loPathNotFound : TListOpen::loOtherFailure,
          code, reason);
    }
    find_.Reset(h);
    Fill();
    return TListOpen::loFirst;
  }

  const TListEntry& Entry() const override { return entry_; }

  bool Next() override {
    if (!find_.Valid()) return false;
    if (!FindNextFileW(find_.Get(), &data_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) error_ = code;
      return false;
    }
    Fill();
    return true;
  }

  bool Failed(std::string* reason) const override {
    if (error_ != 0 && reason != nullptr) *reason = SystemErrorText(error_);
    return error_ != 0;
  }

  void Close() override {
    find_.Reset();
    error_ = 0;
    entry_ = {};
  }

 private:
  void Fill() {
    entry_ = {};
    const std::wstring_view wideName(data_.cFileName, wcsnlen(data_.cFileName, MAX_PATH));
    // The name's buffer is reused: a listing allocates nothing per entry.
    name_.clear();
    AppendUtf8FromUtf16(wideName, name_);
    entry_.Name = name_;
    entry_.Attr = data_.dwFileAttributes;
    entry_.Size = (static_cast<uint64_t>(data_.nFileSizeHigh) << 32) | data_.nFileSizeLow;
    entry_.Allocated = entry_.Size;
    if ((entry_.Attr & faReparsePoint) != 0)
      entry_.Kind = TEntryKind::ekSymlink;
    else if ((entry_.Attr & faDirectory) != 0)
      entry_.Kind = TEntryKind::ekDirectory;
    if ((entry_.Attr & faDirectory) == 0 && (entry_.Attr & (faSparseFile | faCompressed)) != 0)
      entry_.Allocated = CompressedSize(wideName);
  }

  // What a sparse or compressed file occupies; its size when the system cannot tell.
  uint64_t CompressedSize(std::wstring_view name) const {
    const std::wstring file = path_ + std::wstring(name);
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(file.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return entry_.Size;
    return (static_cast<uint64_t>(high) << 32) | low;
  }

  TFindHandle find_;
  WIN32_FIND_DATAW data_{};
  TListEntry entry_;
  std::string name_;
  std::wstring path_;
  DWORD error_ = 0;
};

std::string ProcessCurrentDir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.assign(n, L'\0');  // too small: n is the size needed, its NUL included
  }
  return {};
}

class TWin32FileSystem : public IFileSystem {
 public:
  std::unique_ptr<IFolderListing> NewListing() override {
    return std::make_unique<TWin32Listing>();
  }

  // Nothing is opened until a listing reads the folder: the handle is its path.
  TListOpen OpenFolder(std::string_view path, TFolderHandle& folder, std::string* reason) override {
    if (path.empty()) return Failure(TListOpen::loPathNotFound, ERROR_PATH_NOT_FOUND, reason);
    std::string text(path);
    // A path with a NUL inside stays as it is, for the listing to refuse.
    if (text.find('\0') == std::string::npos) text = Narrow(LongPathForm(Widen(text)));
    if (text.back() != '\\') text += '\\';
    folder = TFolderHandle(*this, 0, TFileId{}, std::move(text));
    return TListOpen::loFirst;
  }

  TListOpen OpenSubfolder(const TFolderHandle& parent, std::string_view name, const TFileId&, bool,
                          TFolderHandle& folder, std::string*) override {
    std::string text = parent.Path();
    text += name;
    text += '\\';
    folder = TFolderHandle(*this, 0, TFileId{}, std::move(text));
    return TListOpen::loFirst;
  }

  void CloseFolder(intptr_t) override {}

  std::string CurrentDirOfDrive(char driveLetter) override {
    const std::string saved = ProcessCurrentDir();
    if (driveLetter == 0) return saved;
    // "D:" alone moves to that drive's own current directory.
    const wchar_t designator[3] = {static_cast<wchar_t>(driveLetter), L':', L'\0'};
    if (!SetCurrentDirectoryW(designator)) return saved;
    std::string result = ProcessCurrentDir();
    SetCurrentDirectoryW(Widen(saved).c_str());
    return result.empty() ? saved : result;
  }
};

}  // namespace

IFileSystem& NativeFileSystem() {
  static TWin32FileSystem fs;
  return fs;
}

}  // namespace volumar::platform
