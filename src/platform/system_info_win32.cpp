// Windows system services: the user's locale, the registry value DefaultParams, the option
// environment variable, the process command line and the program's own path.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "platform/command_line.h"
#include "platform/system_info.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

constexpr char ParamsKeyPath[] = "SOFTWARE\\Harbinvale\\Volumar";
constexpr wchar_t ParamsValueName[] = L"DefaultParams";

// A string value as stored (REG_EXPAND_SZ is not expanded), up to its first NUL, as UTF-8; the
// default when the value is missing, of another type or cannot be read.
std::string RegReadString(HKEY key, const wchar_t* name, const std::string& fallback) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return fallback;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return fallback;
  std::wstring data;
  // The value may grow between the two calls; a few rounds settle it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    data.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LONG r =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (r == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return fallback;
    data.resize(wcsnlen(data.data(), got / sizeof(wchar_t)));
    return Narrow(data);
  }
  return fallback;
}

}  // namespace

void InitLocale() {
  // The C runtime keeps its "C" locale: numbers are read and written with ".", and every
  // locale-dependent text comes from the calls below.
}

std::string NativeThousandSep() {
  wchar_t buf[12] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 12) == 0) return ",";
  // A locale without a separator groups nothing; a NUL must not enter the reports.
  if (buf[0] == L'\0') return "";
  const std::string separator = Narrow(std::wstring_view(buf, 1));
  // A separator the ANSI code page lacks (the narrow no-break space of French) would be a '?'
  // in every number of a redirected report: a blank stands in for it.
  bool replaced = false;
  CodePageText(separator, replaced);
  return replaced ? " " : separator;
}

namespace {

std::string DateTimeText(const SYSTEMTIME& now) {
  wchar_t date[128] = {};
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
  std::string text = Narrow(std::wstring_view(date, n > 0 ? wcsnlen(date, 128) : 0));
  if (now.wHour != 0 || now.wMinute != 0 || now.wSecond != 0) {
    wchar_t time[128] = {};
    n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    text += ' ';
    text += Narrow(std::wstring_view(time, n > 0 ? wcsnlen(time, 128) : 0));
  }
  return text;
}

}  // namespace

std::FILE* OpenNamedFile(const std::string& name, const char* mode) {
  if (name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(Widen(name).c_str(), Widen(mode).c_str());
}

std::FILE* OpenNamedFileToReplace(const std::string& name, bool* overwriting) {
  *overwriting = false;
  return OpenNamedFile(name, "wb");
}

bool EndOverwrittenFile(std::FILE* file, char first) {
  (void)file, (void)first;
  return true;
}

void SetStandardInputBinary() {
  _setmode(_fileno(stdin), _O_BINARY);
}

std::string NativeDateTimeText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return DateTimeText(now);
}

std::string NativeDateTimeText(int64_t seconds) {
  // FILETIME counts 100 ns steps from 1601; 11644473600 seconds lie between 1601 and 1970.
  constexpr int64_t From1601 = 11644473600;
  if (seconds < 0 || seconds > INT64_MAX / 10000000 - From1601) return {};
  const uint64_t ticks = static_cast<uint64_t>(seconds + From1601) * 10000000;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  SYSTEMTIME when{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &when)) return {};
  return DateTimeText(when);
}

std::string NativeUpperText(std::string_view text) {
  // Each stretch of characters goes through the system's upper case; bytes that are not
  // UTF-8 (names from another system's dump) stay as they are.
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  const auto upperStretch = [&](size_t end) {
    std::wstring wide = Widen(text.substr(start, end - start));
    if (!wide.empty() && wide.size() <= MAXDWORD)
      CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    AppendUtf8FromUtf16(std::wstring_view(wide), out);
  };
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeWideUtf8(text, i, cp);
    if (len != 0) {
      i += len;
      continue;
    }
    upperStretch(i);
    out += text[i++];
    start = i;
  }
  upperStretch(text.size());
  return out;
}

std::string ReadDefaultParamsText() {
  TRegKey key;
  // Opened for full access, and made when missing, as the configuration program expects.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, ParamsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
    return {};
  return RegReadString(key.Get(), ParamsValueName, "");
}

std::string DefaultParamsLocation() {
  return std::string("HKEY_CURRENT_USER\\") + ParamsKeyPath + "\\" + Narrow(ParamsValueName);
}

// The configuration program keeps the registry value; there is no file to make.
bool PrepareDefaultParamsFile(std::string&) {
  return true;
}

std::string ConfigProgramTarget(std::string&) {
  return ProgramFolderPath() + "config.exe";
}

std::string OptionEnvironmentText() {
  // Names are case-insensitive: this is the VOLUMAR of the help text.
  const wchar_t* name = L"Volumar";
  DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return {};
  std::wstring value(length, L'\0');
  DWORD n = GetEnvironmentVariableW(name, value.data(), length);
  if (n == 0 || n >= length) return {};  // gone or grown meanwhile: taken as not set
  value.resize(n);
  return Narrow(value);
}

std::vector<std::string> CommandLineElements(int, char**, size_t maxElementLength) {
  const wchar_t* line = GetCommandLineW();
  std::vector<std::string> elements =
      SplitCommandLine(line ? Narrow(line) : std::string(), maxElementLength);
  // Element 0 is the program file's full path, however the program was started.
  if (elements.empty()) elements.emplace_back();
  elements[0] = ProgramFilePath();
  return elements;
}

std::string ProgramFilePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "volumar.exe";
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.assign(buf.size() * 2, L'\0');  // cut short: try a larger buffer
  }
  return "volumar.exe";
}

std::string ProgramFolderPath() {
  const std::string path = ProgramFilePath();
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void ShareAllocatorPool() {}

void PauseWhereTestsAsk() {}

std::string HostName() {
  wchar_t name[256] = {};
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return {};
  return Narrow(std::wstring_view(name, length));
}

}  // namespace volumar::platform
