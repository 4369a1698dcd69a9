// Small system services: locale, environment, default parameters, command line, own path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace volumar::platform {

// Once at start: takes the user's locale for character classes, times and the thousands
// separator while numbers keep the "." decimal point.
void InitLocale();

// Before starting threads that allocate little: they share the allocator's pool, rather than
// each keeping a pool, and the memory freed in it, of its own (glibc; nothing elsewhere).
void ShareAllocatorPool();

// A moment's pause in a loop that waits for another processor to let go of something: it costs
// no system call, and spares the processor (or its sibling thread) the loop's own traffic.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__ARM_ARCH) && __ARM_ARCH >= 7)
  __asm__ __volatile__("yield");
#endif
}

// For tests of a tree that changes while it is scanned: when the environment variable
// VOLUMAR_TEST_PAUSE names a FIFO, waits until a writer has opened it and closed it again.
// Nothing when it is unset or names anything else, and nothing on Windows.
void PauseWhereTestsAsk();

// The locale's thousands separator as text; "," when the system gives none.
std::string NativeThousandSep();

// Opens the file of that name, in the program's text (UTF-8), with a C library mode such as
// "rb" or "wb"; null with errno set when it cannot. A name with a NUL inside names no file
// (the system would read only its start).
std::FILE* OpenNamedFile(const std::string& name, const char* mode);

// Opens the file of that name for writing as OpenNamedFile(name, "wb") does, except that an old
// regular file there is written over in place rather than emptied first: emptying a big one
// takes the system milliseconds (11 ms for a 19 MB dump on ext4), and writing over its blocks
// needs none allocated. *overwriting then tells the caller to end the file with
// EndOverwrittenFile, which cuts off what is left of the old one. Windows empties it here.
std::FILE* OpenNamedFileToReplace(const std::string& name, bool* overwriting);
// Ends a file OpenNamedFileToReplace opened overwriting, before it is closed: it is cut at the
// end of what was written since, and its first byte, which the writer held back (writing a
// placeholder in its place) so that no reader takes the file for whole until then, is put in
// place. False with errno set when that failed.
bool EndOverwrittenFile(std::FILE* file, char first);

// Standard input is read as bytes: Windows would otherwise translate line ends and stop at
// Ctrl+Z. Nothing to do on POSIX.
void SetStandardInputBinary();

// The user's short date, a blank and the long time; the time is left out at exactly midnight.
std::string NativeDateTimeText();
// The same for a time in seconds since 1970 (UTC), shown in the local time zone; empty when
// the system cannot show it.
std::string NativeDateTimeText(int64_t seconds);

// Upper case by the user's locale (UTF-8 on POSIX: bytes that are not UTF-8 stay as they are).
std::string NativeUpperText(std::string_view text);

// The default parameters text (every line end read as a blank); empty when there is none.
std::string ReadDefaultParamsText();
// Where the default parameters live, for messages and for "-config" (POSIX: the file path).
std::string DefaultParamsLocation();
// POSIX "-config": makes the file's folder and an empty file of the program's own when
// missing; false on failure, with problem set when what stands there must not be opened
// (a link to nothing, a folder).
bool PrepareDefaultParamsFile(std::string& problem);
// What "-config" opens. Windows: the configuration program beside Volumar (ProgramFolderPath()
// + "config.exe"). POSIX: the default-parameters file, prepared first, since editing it is
// the configuration. problem is set when the launch must not go ahead.
std::string ConfigProgramTarget(std::string& problem);

// The option environment variable's value; empty when not set.
std::string OptionEnvironmentText();

// The command line as elements: [0] the program's full path, then the arguments (POSIX: as
// the shell split them; Windows: cut from the process command line by the program's rule,
// each element at most maxElementLength characters).
std::vector<std::string> CommandLineElements(int argc, char** argv, size_t maxElementLength);

// The name of the machine the program runs on, as its users know it (POSIX: gethostname;
// Windows: the DNS host name); empty when the system gives none.
std::string HostName();

// The running program file's full path.
std::string ProgramFilePath();

// The folder of the files that ship with the program, with its trailing separator: POSIX
// <prefix>/share/volumar/ when the program lies in <prefix>/bin/ and that folder exists,
// else the program's own folder.
std::string ProgramFolderPath();

}  // namespace volumar::platform
