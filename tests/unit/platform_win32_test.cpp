// The Windows services against the real system calls (under wine in the cross build): folder
// listing, the current directory of a drive, volume figures, registry, environment, locale,
// the program's own path, the shell and the clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>

#include "platform/folder_listing.h"
#include "platform/launcher.h"
#include "platform/system_info.h"
#include "platform/volume_info.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace volumar::platform {
namespace {

std::string CurrentDir() {
  wchar_t buf[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, buf);
  return Narrow(buf);
}

// Wide calls on the long form of the path: the tests make names of every script, and names
// ending in a dot.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW fd;
  TFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &fd));
  if (find.Valid()) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find.Get(), &fd));
  }
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the temporary folder, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wide calls throughout: the user's temporary folder may have a name of any script.
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH] = {};
    GetTempFileNameW(base, L"vm", 0, name);  // makes a file of that name: the folder replaces it
    DeleteFileW(name);
    dir_ = Narrow(name);
    ASSERT_TRUE(CreateDirectoryW(name, nullptr));
  }
  void TearDown() override { RemoveTree(L"\\\\?\\" + Widen(dir_)); }

  std::string Path(const std::string& rel) const { return dir_ + "\\" + rel; }
  void MakeFile(const std::string& rel, uint64_t size) {
    TKernelHandle f(CreateFileW(Widen(Path(rel)).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(f.Valid()) << rel;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    ASSERT_TRUE(SetFilePointerEx(f.Get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(f.Get()));
  }

  std::string dir_;
};

using FolderListingTest = TempFolderTest;

// The folder at path, opened as a walk's root.
TFolderHandle Folder(const std::string& path) {
  TFolderHandle folder;
  EXPECT_EQ(NativeFileSystem().OpenFolder(path, folder, nullptr), TListOpen::loFirst);
  return folder;
}

TEST_F(FolderListingTest, SparseFilesCountTheirAllocatedBytes) {
  MakeFile("sparse.bin", 0);
  HANDLE h = CreateFileW(Widen(Path("sparse.bin")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  const bool sparse =
      DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
  LARGE_INTEGER size;
  size.QuadPart = 1ll << 30;
  SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
  if (!sparse ||
      (GetFileAttributesW(Widen(Path("sparse.bin")).c_str()) & FILE_ATTRIBUTE_SPARSE_FILE) == 0)
    GTEST_SKIP() << "this file system makes no sparse files";
  auto listing = NativeFileSystem().NewListing();
  ASSERT_EQ(listing->Open(Folder(dir_), nullptr), TListOpen::loFirst);
  bool found = false;
  do {
    const auto& e = listing->Entry();
    if (e.Name != "sparse.bin") continue;
    found = true;
    EXPECT_NE(e.Attr & faSparseFile, 0u);
    EXPECT_EQ(e.Size, uint64_t{1} << 30);
    EXPECT_LT(e.Allocated, e.Size);
  } while (listing->Next());
  EXPECT_TRUE(found);
}

TEST_F(FolderListingTest, ListsEveryEntryWithAttributesAndFullSize) {
  ASSERT_TRUE(CreateDirectoryW(Widen(Path("sub")).c_str(), nullptr));
  MakeFile("small.txt", 5000);
  MakeFile("empty", 0);
  MakeFile("big.bin", 5ull << 30);  // above 4 GB: the high size word counts
  MakeFile("hidden.sys", 10);
  SetFileAttributesW(Widen(Path("hidden.sys")).c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  auto listing = NativeFileSystem().NewListing();
  std::map<std::string, std::pair<uint32_t, uint64_t>> seen;
  ASSERT_EQ(listing->Open(Folder(dir_), nullptr), TListOpen::loFirst);
  do {
    const auto& e = listing->Entry();
    seen[std::string(e.Name)] = {e.Attr, e.Size};
  } while (listing->Next());
  listing->Close();

  ASSERT_EQ(seen.size(), 7u);
  EXPECT_TRUE(seen.count(".") && seen.count(".."));
  EXPECT_TRUE(seen["sub"].first & faDirectory);
  EXPECT_EQ(seen["small.txt"].second, 5000u);
  EXPECT_EQ(seen["empty"].second, 0u);
  EXPECT_EQ(seen["big.bin"].second, 5ull << 30);
  EXPECT_FALSE(seen["big.bin"].first & faDirectory);
  EXPECT_EQ(seen["hidden.sys"].first & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            uint32_t(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST_F(FolderListingTest, NamesOfEveryScriptAreListedAsUtf8AndOpenAgain) {
  // Greek, CJK, a character beyond the first plane (a pair of UTF-16 halves), accented letters,
  // and a name ending in a dot and a blank, which only the long form of a path keeps.
  const std::wstring names[] = {L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
                                L"\u65e5\u672c\u8a9e", L"emoji\U0001F600",
                                L"caf\u00e9 cr\u00e8me", L"dot. "};
  const std::wstring base = L"\\\\?\\" + Widen(dir_) + L"\\";
  for (const std::wstring& n : names) {
    ASSERT_TRUE(CreateDirectoryW((base + n).c_str(), nullptr)) << Narrow(n);
    TKernelHandle f(CreateFileW((base + n + L"\\f").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(f.Valid()) << Narrow(n);
  }
  auto listing = NativeFileSystem().NewListing();
  const TFolderHandle parent = Folder(dir_);
  std::set<std::string> seen;
  ASSERT_EQ(listing->Open(parent, nullptr), TListOpen::loFirst);
  do {
    seen.insert(std::string(listing->Entry().Name));
  } while (listing->Next());
  for (const std::wstring& n : names) {
    const std::string name = Narrow(n);
    EXPECT_TRUE(seen.count(name)) << name;
    TFolderHandle sub;
    ASSERT_EQ(NativeFileSystem().OpenSubfolder(parent, name, {}, false, sub, nullptr),
              TListOpen::loFirst);
    ASSERT_EQ(listing->Open(sub, nullptr), TListOpen::loFirst) << name;
    bool found = false;
    do {
      found = found || listing->Entry().Name == "f";
    } while (listing->Next());
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(FolderListingTest, OpenTellsAMissingPathFromOtherFailures) {
  MakeFile("file.txt", 1);
  auto listing = NativeFileSystem().NewListing();
  std::string reason;
  EXPECT_EQ(listing->Open(Folder(Path("missing")), &reason), TListOpen::loPathNotFound);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(listing->Open(Folder(Path("missing\\deeper")), nullptr), TListOpen::loPathNotFound);
  EXPECT_EQ(listing->Open(Folder(std::string("C:\\x\0y", 6)), nullptr), TListOpen::loPathNotFound);
  // A path that is no folder at all is not reported as a missing path.
  EXPECT_EQ(listing->Open(Folder(Path("file.txt")), nullptr), TListOpen::loOtherFailure);

  // The same listing serves the next folder after a failure and after a finished one.
  ASSERT_EQ(listing->Open(Folder(dir_), nullptr), TListOpen::loFirst);
  int count = 1;
  while (listing->Next()) ++count;
  EXPECT_FALSE(listing->Failed(nullptr));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(listing->Next());
  ASSERT_EQ(listing->Open(Folder(dir_), nullptr), TListOpen::loFirst);
  listing->Close();
}

using CurrentDirTest = TempFolderTest;

char AbsentDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char c = 'Q'; c <= 'Y'; ++c)
    if (!(drives & (1u << (c - 'A')))) return c;
  return 0;
}

TEST_F(CurrentDirTest, DriveCurrentDirectoryComesBackWithoutMovingTheProcess) {
  // The process stands on another drive than the temporary folder's, whose own current
  // directory is kept, as cmd.exe keeps it, in the variable "=X:".
  const char drive = dir_[0];
  char other = 0;
  const DWORD drives = GetLogicalDrives();
  for (char c = 'A'; c <= 'Z' && !other; ++c) {
    const char root[4] = {c, ':', '\\', '\0'};
    if (c != drive && (drives & (1u << (c - 'A'))) && GetDriveTypeA(root) == DRIVE_FIXED) other = c;
  }
  if (!other) GTEST_SKIP() << "needs a second fixed drive";
  const std::string otherRoot = std::string(1, other) + ":\\";
  const std::string varName = std::string("=") + drive + ":";
  ASSERT_TRUE(CreateDirectoryW(Widen(Path("there")).c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(Widen(varName).c_str(), Widen(Path("there")).c_str()));
  const std::string before = CurrentDir();
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(otherRoot).c_str()));

  EXPECT_EQ(NativeFileSystem().CurrentDirOfDrive(0), otherRoot);
  EXPECT_EQ(NativeFileSystem().CurrentDirOfDrive(drive), Path("there"));
  EXPECT_EQ(CurrentDir(), otherRoot);

  // A drive that cannot be made current gives the process's directory.
  ASSERT_NE(AbsentDrive(), 0);
  EXPECT_EQ(NativeFileSystem().CurrentDirOfDrive(AbsentDrive()), otherRoot);
  EXPECT_EQ(CurrentDir(), otherRoot);

  SetEnvironmentVariableW(Widen(varName).c_str(), nullptr);
  SetCurrentDirectoryW(Widen(before).c_str());
}

TEST(VolumeQueryTest, FiguresOfADriveAndNoneOfAnAbsentOne) {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string root = std::string(1, windows[0]) + ":\\";
  TVolumeFigures f;
  ASSERT_TRUE(NativeVolumeQuery().QueryFigures(root, f, nullptr));
  EXPECT_GT(f.ClusterSize, 0);
  EXPECT_EQ(f.ClusterSize & (f.ClusterSize - 1), 0) << "a power of two: " << f.ClusterSize;
  EXPECT_GT(f.Capacity, 0);
  EXPECT_GE(f.Capacity, f.Free);
  EXPECT_GE(f.Free, 0);
  // "LABEL (FS)", the label possibly empty.
  const std::string text = NativeVolumeQuery().VolumeText(root);
  ASSERT_GE(text.size(), 3u);
  EXPECT_NE(text.find(" ("), std::string::npos);
  EXPECT_EQ(text.back(), ')');

  ASSERT_NE(AbsentDrive(), 0);
  const std::string none = std::string(1, AbsentDrive()) + ":\\";
  TVolumeFigures g{4096, 1, 1};
  EXPECT_FALSE(NativeVolumeQuery().QueryFigures(none, g, nullptr));
  EXPECT_EQ(g.ClusterSize, 0);
  EXPECT_EQ(NativeVolumeQuery().VolumeText(none), "");
  EXPECT_FALSE(NativeVolumeQuery().QueryFigures("\\\\srv\\", g, nullptr));
}

// The user's registry key, saved and put back around each test.
class DefaultParamsTest : public ::testing::Test {
 protected:
  static constexpr const char* KeyPath = "SOFTWARE\\Harbinvale\\Volumar";
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key_.Out(), nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    hadValue_ = RegQueryValueExA(key_.Get(), "DefaultParams", nullptr, &savedType_, nullptr,
                                 &size) == ERROR_SUCCESS;
    if (hadValue_) {
      saved_.resize(size);
      RegQueryValueExA(key_.Get(), "DefaultParams", nullptr, &savedType_, saved_.data(), &size);
    }
  }
  void TearDown() override {
    if (!key_.Valid()) return;
    if (hadValue_)
      RegSetValueExA(key_.Get(), "DefaultParams", 0, savedType_, saved_.data(),
                     static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueA(key_.Get(), "DefaultParams");
  }
  void Set(DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExA(key_.Get(), "DefaultParams", 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  TRegKey key_;
  bool hadValue_ = false;
  DWORD savedType_ = 0;
  std::vector<BYTE> saved_;
};

TEST_F(DefaultParamsTest, StringValuesAsStoredAndNothingElse) {
  const struct {
    const char* name;
    DWORD type;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"string", REG_SZ, std::string("-tab \"C:\\a b\\\" -3\0", 19), "-tab \"C:\\a b\\\" -3"},
      {"expandable, not expanded", REG_EXPAND_SZ, std::string("%TEMP% -html\0", 13),
       "%TEMP% -html"},
      {"no terminating NUL", REG_SZ, "-comma", "-comma"},
      {"text after a NUL", REG_SZ, std::string("-dir\0-tab\0", 10), "-dir"},
      // Stored through the ANSI call: read back as the program's UTF-8.
      {"ANSI letters", REG_SZ, std::string("C:\\caf\xE9\0", 9), "C:\\caf\xC3\xA9"},
      {"empty", REG_SZ, std::string("\0", 1), ""},
      {"number", REG_DWORD, std::string("\x01\x00\x00\x00", 4), ""},
      {"several strings", REG_MULTI_SZ, std::string("-tab\0-html\0\0", 11), ""},
      {"binary", REG_BINARY, "-tab", ""},
  };
  for (const auto& c : cases) {
    Set(c.type, c.stored);
    EXPECT_EQ(ReadDefaultParamsText(), c.expected) << c.name;
  }
  RegDeleteValueA(key_.Get(), "DefaultParams");
  EXPECT_EQ(ReadDefaultParamsText(), "");
}

TEST_F(DefaultParamsTest, MissingKeyIsMadeAndReadsEmpty) {
  if (hadValue_) GTEST_SKIP() << "the user has a value of their own";
  key_.Reset();
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath), ERROR_SUCCESS);
  EXPECT_EQ(ReadDefaultParamsText(), "");
  TRegKey again;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath, 0, KEY_READ, again.Out()), ERROR_SUCCESS);
}

TEST(EnvironmentTest, OptionVariableAsUtf8) {
  const struct {
    const wchar_t* name;  // the variable is looked up whatever the case of its name
    const wchar_t* value;
    std::string expected;
  } cases[] = {
      {L"VOLUMAR", L"-tab \"C:\\caf\u00e9\"", "-tab \"C:\\caf\u00e9\""},
      {L"volumar", L"-html", "-html"},
      {L"VOLUMAR", L"\u4e2d-x \U0001F600", "\u4e2d-x \U0001F600"},  // in no code page
      {L"VOLUMAR", L"", ""},
      {L"VOLUMAR", nullptr, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(c.name, c.value) || c.value == nullptr);
    EXPECT_EQ(OptionEnvironmentText(), c.expected);
  }
}

TEST(LocaleTest, ThousandSeparatorNeverPutsNulOrGarbageInNumbers) {
  wchar_t saved[12] = {};
  ASSERT_NE(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, saved, 12), 0);
  const struct {
    const wchar_t* set;
    std::string expected;
  } cases[] = {
      {L".", "."},      {L"'", "'"}, {L"\u00a0", "\u00a0"},  // no-break space: in the code page
      {L"", ""},                                           // none: numbers are not grouped
      {L"\u202f", " "},  // narrow no-break space: not in the code page
  };
  for (const auto& c : cases) {
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, c.set)) {
      SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, saved);
      GTEST_SKIP() << "the user's locale cannot be changed here";
    }
    EXPECT_EQ(NativeThousandSep(), c.expected);
  }
  SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, saved);
}

TEST(LocaleTest, UpperCaseOfEveryScript) {
  const struct {
    std::string text, upper;
  } cases[] = {
      {"-sort=files", "-SORT=FILES"},
      {"caf\u00e9 \u00ff", "CAF\u00c9 \u0178"},
      {"\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\u0395\u039b\u039b\u0397\u039d\u0399\u039a\u0386"},
      {"\u65e5\u672c \U0001F600 x", "\u65e5\u672c \U0001F600 X"},
      // Bytes that are not UTF-8 (a name from another system's dump) stay as they are.
      {"caf\xe9 a", "CAF\xe9 A"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NativeUpperText(c.text), c.upper) << c.text;
}

TEST(ProgramPathTest, OwnPathFolderAndCommandLine) {
  const std::string path = ProgramFilePath();
  wchar_t expected[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, expected, MAX_PATH * 4);
  EXPECT_EQ(Widen(path), expected);
  const std::string folder = ProgramFolderPath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(path.compare(0, folder.size(), folder), 0);
  EXPECT_EQ(path.find('\\', folder.size()), std::string::npos);
  std::string problem;
  EXPECT_EQ(ConfigProgramTarget(problem), folder + "config.exe");
  EXPECT_EQ(problem, "");
  // Element 0 is the full path whatever the command line called the program.
  const auto elements = CommandLineElements(0, nullptr, 4096);
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements[0], path);
}

using LauncherTest = TempFolderTest;

TEST_F(LauncherTest, ShellFailsCleanlyForMissingAndOverlongTargets) {
  std::string reason;
  EXPECT_FALSE(NativeLauncher().ShellOpen(Path("no-such-document.vmx"), "", "", SW_SHOW, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(NativeLauncher().ShellOpen("", "", "", SW_SHOW, nullptr));

  // A program whose full path has exactly 255 characters opens; the same path with more
  // after it is refused, not cut back to the program.
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string source = std::string(system) + "\\rundll32.exe";
  const size_t pad = 255 - (dir_.size() + 1) - 4;
  ASSERT_LT(pad, 250u);
  const std::string program = Path(std::string(pad, 'r') + ".exe");
  ASSERT_EQ(program.size(), 255u);
  ASSERT_TRUE(CopyFileA(source.c_str(), program.c_str(), FALSE));
  EXPECT_TRUE(NativeLauncher().ShellOpen(program, "", "", SW_HIDE, nullptr));
  EXPECT_FALSE(NativeLauncher().ShellOpen(program + "x", "", "", SW_HIDE, nullptr));
  EXPECT_FALSE(NativeLauncher().ShellOpen(program, std::string(256, 'p'), "", SW_HIDE, nullptr));
  EXPECT_FALSE(NativeLauncher().ShellOpen(program, "", std::string(256, 'f'), SW_HIDE, nullptr));
}

TEST(ClipboardTest, TextInBothTextFormats) {
  std::string error;
  const std::string target = "C:\\Program Files\\Volumar\\caf\u00e9 \u65e5\\config.exe";
  if (!NativeLauncher().CopyToClipboard(target, error)) GTEST_SKIP() << error;
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE ansi = GetClipboardData(CF_TEXT);
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(ansi, nullptr);
  ASSERT_NE(wide, nullptr);
  const std::string gotAnsi = static_cast<const char*>(GlobalLock(ansi));
  GlobalUnlock(ansi);
  const std::wstring gotWide = static_cast<const wchar_t*>(GlobalLock(wide));
  GlobalUnlock(wide);
  CloseClipboard();
  EXPECT_EQ(gotWide, L"C:\\Program Files\\Volumar\\caf\u00e9 \u65e5\\config.exe");
  // The ANSI form holds what its code page can.
  if (GetACP() == 1252) EXPECT_EQ(gotAnsi, "C:\\Program Files\\Volumar\\caf\xE9 ?\\config.exe");
}

}  // namespace
}  // namespace volumar::platform
