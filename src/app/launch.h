// Opening documents and pages outside the program.
#pragma once

#include <string>

namespace volumar {

// The folder of the running program file with its trailing separator, or the share folder
// of an installed program (<prefix>/share/volumar/).
const std::string& ProgramFolder();

// The desktop's default action for target; true when the system reports success.
bool ShellOpen(const std::string& target, const std::string& params, const std::string& folder,
               int showCommand);
// Opens target, or copies it to the clipboard and raises the error that nothing catches;
// when the clipboard fails too, that error names the target so the user can open it.
bool OpenOrExplain(const std::string& target);

// The help manual in the folder of the files that ship with the program.
std::string HelpManualPath();
// The man page for a program whose shipped files lie in programFolder: the installed
// <prefix>/share/man/man1/volumar.1.gz (gzipped, as installed) beside <prefix>/share/volumar/,
// else the copy in that folder (the build tree).
std::string ManPagePath(const std::string& programFolder);

// F1: shows the help manual, and always returns to the caller; when nothing can show it, a
// line on standard output names the manual so the user can open it.
void OpenHelp();
// Opens target, then ends the program with status 0.
[[noreturn]] void LaunchAndExit(const std::string& target);
// Opens the default-parameters file in the user's editor on a terminal, else with the
// desktop's opener, else names it; ends the program, with status 0 unless the editor failed.
[[noreturn]] void EditConfigAndExit(const std::string& file);
// With standard output a file or pipe, writes the manual there as plain text (where the
// platform renders it) and ends the program; returns when that is not the way here.
void WriteManualTextAndExit();

// The options that open something outside the program.
enum TLaunchKind { lkSupport, lkConfig, lkManual, lkOrder, lkPurchase, lkProduct, lkVendor };

// Writes the option's message, then opens its target; every kind but lkManual then ends the
// program with status 0.
void LaunchOption(TLaunchKind kind);

}  // namespace volumar
