// Windows folder listing: FindFirstFileA / FindNextFileA / FindClose, and the current
// directory of a drive through the process's current directory.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/folder_listing.h"
#include "platform/win32_handle.h"

namespace volumar::platform {

namespace {

// The system's text for an error code, without its closing period and line end.
std::string ReasonText(DWORD code) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  while (n > 0 &&
         (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
    --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(buf, n);
}

TListOpen Failure(TListOpen outcome, DWORD code, std::string* reason) {
  if (reason != nullptr) *reason = ReasonText(code);
  return outcome;
}

// A listing reads a folder by its path: Windows has no opening relative to a folder handle
// that FindFirstFileA could use, so the handle keeps the path.
class TWin32Listing : public IFolderListing {
 public:
  TListOpen Open(const TFolderHandle& folder, std::string* reason) override {
    Close();
    path_ = folder.Path();
    // A NUL inside would silently list some other folder.
    if (path_.find('\0') != std::string::npos)
      return Failure(TListOpen::loPathNotFound, ERROR_PATH_NOT_FOUND, reason);
    const std::string pattern = path_ + "*";
    // FindFirstFileA returns entries of every attribute: hidden, system and folders alike.
    HANDLE h = FindFirstFileA(pattern.c_str(), &data_);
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
    if (!FindNextFileA(find_.Get(), &data_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) error_ = code;
      return false;
    }
    Fill();
    return true;
  }

  bool Failed(std::string* reason) const override {
    if (error_ != 0 && reason != nullptr) *reason = ReasonText(error_);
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
    entry_.Name = std::string_view(data_.cFileName, strnlen(data_.cFileName, MAX_PATH));
    entry_.Attr = data_.dwFileAttributes;
    entry_.Size = (static_cast<uint64_t>(data_.nFileSizeHigh) << 32) | data_.nFileSizeLow;
    entry_.Allocated = entry_.Size;
    if ((entry_.Attr & faReparsePoint) != 0)
      entry_.Kind = TEntryKind::ekSymlink;
    else if ((entry_.Attr & faDirectory) != 0)
      entry_.Kind = TEntryKind::ekDirectory;
    if ((entry_.Attr & faDirectory) == 0 && (entry_.Attr & (faSparseFile | faCompressed)) != 0)
      entry_.Allocated = CompressedSize();
  }

  // What a sparse or compressed file occupies; its size when the system cannot tell.
  uint64_t CompressedSize() const {
    const std::string file = path_ + std::string(entry_.Name);
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeA(file.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return entry_.Size;
    return (static_cast<uint64_t>(high) << 32) | low;
  }

  TFindHandle find_;
  WIN32_FIND_DATAA data_{};
  TListEntry entry_;
  std::string path_;
  DWORD error_ = 0;
};

std::string ProcessCurrentDir() {
  std::string buf(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.assign(n, '\0');  // too small: n is the size needed, its NUL included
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
    std::string text(path);
    if (text.empty()) return Failure(TListOpen::loPathNotFound, ERROR_PATH_NOT_FOUND, reason);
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
    const char designator[3] = {driveLetter, ':', '\0'};
    if (!SetCurrentDirectoryA(designator)) return saved;
    std::string result = ProcessCurrentDir();
    SetCurrentDirectoryA(saved.c_str());
    return result.empty() ? saved : result;
  }
};

}  // namespace

IFileSystem& NativeFileSystem() {
  static TWin32FileSystem fs;
  return fs;
}

}  // namespace volumar::platform
