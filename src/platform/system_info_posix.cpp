// POSIX: locale from the environment, XDG configuration file, /proc/self/exe.
#include <fcntl.h>
#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform_text.h"
#include "platform/scoped_handle.h"
#include "platform/system_info.h"
#include "platform/utf8.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace volumar::platform {

namespace {

std::string ThousandSepFromLocale = ",";

// Upper-casing needs a UTF-8 character table even when the user runs under the C locale,
// since POSIX names are UTF-8 whatever the locale says.
locale_t UpperLocale() {
  static locale_t loc = [] {
    const char* ctype = setlocale(LC_CTYPE, nullptr);
    std::string name = ctype ? ctype : "";
    bool utf8 = name.find("UTF-8") != std::string::npos || name.find("utf8") != std::string::npos ||
                name.find("UTF8") != std::string::npos || name.find("utf-8") != std::string::npos;
    locale_t l = nullptr;
    if (utf8) l = newlocale(LC_CTYPE_MASK, name.c_str(), nullptr);
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
    return l;
  }();
  return loc;
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string ConfigFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/volumar";
  return HomeFolder() + "/.config/volumar";
}

// A locale of a single-byte character set gives its separator in that set (Latin-1's no-break
// space is the byte 0xA0), which would put a broken character into UTF-8 reports: it is
// converted by the locale's own rules, a byte they reject taken as Latin-1.
std::string SeparatorAsUtf8(std::string_view sep) {
  if (IsUtf8(sep)) return std::string(sep);
  std::string out;
  mbstate_t state{};
  for (size_t i = 0; i < sep.size();) {
    wchar_t wc = 0;
    const size_t n = mbrtowc(&wc, sep.data() + i, sep.size() - i, &state);
    if (n == 0 || n > sep.size() - i) {
      EncodeUtf8(static_cast<unsigned char>(sep[i]), out);
      state = mbstate_t{};
      ++i;
      continue;
    }
    EncodeUtf8(static_cast<char32_t>(wc), out);
    i += n;
  }
  return out;
}

}  // namespace

void InitLocale() {
  setlocale(LC_ALL, "");
  const struct lconv* lc = localeconv();
  ThousandSepFromLocale =
      lc && lc->thousands_sep && *lc->thousands_sep ? SeparatorAsUtf8(lc->thousands_sep) : ",";
  // Numbers are parsed and printed with the "." decimal point whatever the locale.
  setlocale(LC_NUMERIC, "C");
}

std::string NativeThousandSep() {
  return ThousandSepFromLocale;
}

std::FILE* OpenNamedFile(const std::string& name, const char* mode) {
  if (name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(name.c_str(), mode);
}

std::FILE* OpenNamedFileToReplace(const std::string& name, bool* overwriting) {
  *overwriting = false;
  if (name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  // A device or a pipe is written as it is; an empty file has nothing to write over.
  struct stat st;
  *overwriting = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  return file;
}

bool EndOverwrittenFile(std::FILE* file, char first) {
  if (std::fflush(file) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  const int fd = fileno(file);
  // Cut first, so that the first byte never heads the new dump followed by the old one's tail.
  if (ftruncate(fd, end) != 0) return false;
  if (end == 0) return true;
  return pwrite(fd, &first, 1, 0) == 1;
}

void SetStandardInputBinary() {}

std::string NativeDateTimeText() {
  return NativeDateTimeText(static_cast<int64_t>(time(nullptr)));
}

std::string NativeDateTimeText(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  if (static_cast<int64_t>(when) != seconds || localtime_r(&when, &local) == nullptr) return {};
  char buf[128];
  size_t n = strftime(buf, sizeof buf, "%x", &local);
  std::string text(buf, n);
  if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0) {
    n = strftime(buf, sizeof buf, "%X", &local);
    text += ' ';
    text.append(buf, n);
  }
  return text;
}

std::string NativeUpperText(std::string_view text) {
  locale_t loc = UpperLocale();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {  // not UTF-8: the byte stays as it is
      out += text[i++];
      continue;
    }
    char32_t up = cp;
    if (loc)
      up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    else if (cp < 0x80)
      up = static_cast<unsigned char>(AsciiUpper(static_cast<char>(cp)));
    EncodeUtf8(up, out);
    i += len;
  }
  return out;
}

std::string DefaultParamsLocation() {
  return ConfigFolder() + "/DefaultParams";
}

std::string ReadDefaultParamsText() {
  // A settings file is small; a runaway one is read up to a sane bound.
  constexpr size_t Limit = 16 * 1024 * 1024;
  std::string text;
  if (!ReadWholeFile(DefaultParamsLocation().c_str(), text, Limit)) return "";
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of the
  // first option.
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(text).starts_with(ByteOrderMark)) text.erase(0, ByteOrderMark.size());
  // A registry string ends at its first NUL; a file may hold NULs anywhere, and a word with one
  // inside would name another folder than it shows, so they separate words like line ends.
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

bool PrepareDefaultParamsFile(std::string& problem) {
  std::string folder = ConfigFolder();
  // Make each missing folder on the way (~/.config may not exist yet).
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      std::string part = folder.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // Only a new file of the program's own is made: O_EXCL and O_NOFOLLOW never create the
  // target of a link someone left in the folder, dangling or not.
  const std::string path = DefaultParamsLocation();
  if (TDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)))
    return true;
  if (errno != EEXIST && errno != ELOOP) return false;
  // Something is there already: a regular file (or a link to one, which is how dotfile
  // managers keep settings) is opened as it is; anything else is refused.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  struct stat link {};
  const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  problem = "The default parameters file " + path +
            (isLink ? " is a link to no regular file" : " is not a regular file") +
            "; it was left as it is.";
  return false;
}

std::string ConfigProgramTarget(std::string& problem) {
  // A file that could not be made is still the target: opening it then fails like a missing
  // configuration program, with the path on the clipboard. Only something that is not a file
  // of the user's own stops the launch.
  PrepareDefaultParamsFile(problem);
  return DefaultParamsLocation();
}

std::string OptionEnvironmentText() {
  const char* v = getenv("VOLUMAR");
  return v ? v : "";
}

std::vector<std::string> CommandLineElements(int argc, char** argv, size_t) {
  std::vector<std::string> out;
  out.push_back(ProgramFilePath());
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

std::string ProgramFilePath() {
#ifdef __APPLE__
  char buf[PATH_MAX];
  uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) == 0) {
    char resolved[PATH_MAX];
    if (realpath(buf, resolved)) return resolved;
    return buf;
  }
  return "volumar";
#else
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "volumar";
  return std::string(buf, static_cast<size_t>(n));
#endif
}

std::string ProgramFolderPath() {
  std::string path = ProgramFilePath();
  auto cut = path.rfind('/');
  std::string folder = cut == std::string::npos ? "./" : path.substr(0, cut + 1);
  constexpr std::string_view bin = "/bin/";
  if (folder.size() >= bin.size() &&
      folder.compare(folder.size() - bin.size(), bin.size(), bin) == 0) {
    std::string share = folder.substr(0, folder.size() - bin.size()) + "/share/volumar/";
    struct stat st {};
    if (stat(share.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return share;
  }
  return folder;
}

void ShareAllocatorPool() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

void PauseWhereTestsAsk() {
  const char* fifo = getenv("VOLUMAR_TEST_PAUSE");
  struct stat st;
  if (fifo == nullptr || stat(fifo, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const TDescriptor fd(RetryOnInterrupt([&] { return open(fifo, O_RDONLY | O_CLOEXEC); }));
  char buf[64];
  while (fd && RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); }) > 0) {
  }
}

std::string HostName() {
  char name[256] = {};
  // A name cut to the buffer is not promised a NUL.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace volumar::platform
