// Windows folder listing: FindFirstFileA / FindNextFileA / FindClose, and the current
// directory of a drive through the process's current directory.
#include <windows.h>

#include <cstring>

#include "platform/folder_listing.h"
#include "platform/win32_handle.h"

namespace volumar::platform {

namespace {

class TWin32Listing : public IFolderListing {
 public:
  TListOpen Open(std::string_view pattern) override {
    Close();
    // A NUL inside would silently list some other folder.
    if (pattern.find('\0') != std::string_view::npos) return TListOpen::loPathNotFound;
    const std::string text(pattern);
    // FindFirstFileA returns entries of every attribute: hidden, system and folders alike.
    HANDLE h = FindFirstFileA(text.c_str(), &data_);
    if (h == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_PATH_NOT_FOUND ? TListOpen::loPathNotFound
                                                    : TListOpen::loOtherFailure;
    }
    find_.Reset(h);
    Fill();
    return TListOpen::loFirst;
  }

  const TListEntry& Entry() const override { return entry_; }

  bool Next() override {
    if (!find_.Valid() || !FindNextFileA(find_.Get(), &data_)) return false;
    Fill();
    return true;
  }

  void Close() override {
    find_.Reset();
    entry_ = {};
  }

 private:
  void Fill() {
    entry_.Name = std::string_view(data_.cFileName, strnlen(data_.cFileName, MAX_PATH));
    entry_.Attr = data_.dwFileAttributes;
    entry_.Size = (static_cast<uint64_t>(data_.nFileSizeHigh) << 32) | data_.nFileSizeLow;
  }

  TFindHandle find_;
  WIN32_FIND_DATAA data_{};
  TListEntry entry_;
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
