// The folder listing service, shaped after FindFirstFile / FindNextFile: each entry carries a
// name, a 32-bit attribute word and a 64-bit size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace volumar::platform {

inline constexpr uint32_t faVolumeLabel = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faReparsePoint = 0x400;
inline constexpr uint32_t faOffline = 0x1000;

struct TListEntry {
  std::string_view Name;  // valid until the next Next() or Close()
  uint32_t Attr = 0;
  uint64_t Size = 0;
};

enum class TListOpen {
  loFirst,         // a first entry is available
  loPathNotFound,  // the folder does not exist (or is not a folder)
  loOtherFailure   // any other failure: access denied, too many open files, ...
};

// One open listing. Reusable: Open after Close starts a new one without allocating.
class IFolderListing {
 public:
  virtual ~IFolderListing() = default;
  // pattern is a folder path with its trailing separator followed by "*".
  virtual TListOpen Open(std::string_view pattern) = 0;
  virtual const TListEntry& Entry() const = 0;
  // Moves to the next entry; false at the end.
  virtual bool Next() = 0;
  virtual void Close() = 0;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  virtual std::unique_ptr<IFolderListing> NewListing() = 0;
  // Current directory of a drive (letter, or 0 for the process's own), a full path without
  // a trailing separator except at the root; empty when it cannot be named reliably (removed,
  // or on a detached mount), since another folder's name would measure another folder.
  virtual std::string CurrentDirOfDrive(char driveLetter) = 0;
};

IFileSystem& FileSystem();
void SetFileSystem(IFileSystem* fs);  // nullptr restores the native one
IFileSystem& NativeFileSystem();

}  // namespace volumar::platform
