/*
 * Finds the files that ship with the program and opens documents, pages and the configuration
 * through the platform launcher. When opening fails, it falls back to the clipboard, a printed
 * line or an uncaught TProgramError. Standard output is flushed before an outside program takes
 * the terminal. Most entry points end the process through ExitProgram; OpenHelp, and lkManual when
 * the manual is shown, return to the caller.
 */
#include "app/launch.h"

#include "app/errortrap.h"
#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/launcher.h"
#include "platform/platform_text.h"
#include "platform/system_info.h"

namespace volumar {

// Computed on the first call; every later call returns the same string.
const std::string& ProgramFolder() {
  static const std::string folder = platform::ProgramFolderPath();
  return folder;
}

bool ShellOpen(const std::string& target, const std::string& params, const std::string& folder,
               int showCommand) {
  return platform::Launcher().ShellOpen(target, params, folder, showCommand, nullptr);
}

namespace {

constexpr int ShowNormal = 5;

// The man page in a terminal with no desktop, with any output before it already shown.
bool ShowManPage() {
  OutFlush();
  return platform::Launcher().ShowManPage(ManPagePath(ProgramFolder()));
}

}  // namespace

bool OpenOrExplain(const std::string& target) {
  // Returns true or throws, never false. The thrown error carries the target, plus the clipboard's
  // error text when copying failed.
  if (ShellOpen(target, "", "", ShowNormal)) return true;
  std::string error;
  if (!platform::Launcher().CopyToClipboard(target, error))
    throw TProgramError("EClipboardError", "OpenOrExplain",
                        "Could not open " + target + "\r\n" + error);
  throw TProgramError("EShellError", "OpenOrExplain",
                      "Shell command failed. It has been copied to the clipboard.\r\n" + target);
}

std::string HelpManualPath() {
  return platform::HelpManualFile(ProgramFolder());
}

std::string ManPagePath(const std::string& programFolder) {
  // For example, "/usr/share/volumar/" ends with "/share/volumar/", giving
  // "/usr/share/man/man1/volumar.1.gz". A build folder "out/" gives "out/volumar.1". The folder
  // must end with a separator for the match.
  constexpr char sep = platform::NativeSeparator;
  const std::string share = std::string(1, sep) + "share" + sep;
  const std::string shipped = std::string("volumar") + sep;
  const auto endsWith = [&](const std::string& tail) {
    return programFolder.size() >= tail.size() &&
           programFolder.compare(programFolder.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(share + shipped)) {
    const std::string shareFolder = programFolder.substr(0, programFolder.size() - shipped.size());
    return shareFolder + "man" + sep + "man1" + sep + "volumar.1.gz";
  }
  return programFolder + "volumar.1";
}

void OpenHelp() {
  // Tries the man page, then the desktop opener, then prints the target. Unlike OpenOrExplain, it
  // raises no TProgramError of its own.
  if (ShowManPage()) return;
  const std::string target = HelpManualPath();
  if (ShellOpen(target, "", "", ShowNormal)) return;
  // The report being read must not be lost for want of a browser: say where the manual is.
  std::string error;
  const bool copied = platform::Launcher().CopyToClipboard(target, error);
  WriteMessageLine("Could not open " + ShowableText(target) +
                   (copied ? " (copied to the clipboard)" : ""));
}

void EditConfigAndExit(const std::string& file) {
  // Whatever the user typed is on the screen before the editor takes it.
  OutFlush();
  std::string reason;
  // Done exits with 0 and Failed exits with 1. NotHere falls through to the desktop opener.
  switch (platform::Launcher().EditFile(file, reason)) {
    case platform::TLaunchOutcome::loDone:
      ExitProgram(0);
    case platform::TLaunchOutcome::loFailed:
      ErrWriteMessage(ShowableText(reason) + "; the default parameters are in " +
                      ShowableText(file));
      ExitProgram(1);
    case platform::TLaunchOutcome::loNotHere:
      break;
  }
  if (ShellOpen(file, "", "", ShowNormal)) ExitProgram(0);
  // Nothing here edits it, but the file is there to edit: the job is done once the user
  // knows where.
  WriteNotice("The default parameters are in " + ShowableText(file) +
              " (set VISUAL or EDITOR to edit them with -config)");
  ExitProgram(0);
}

void WriteManualTextAndExit() {
  OutFlush();  // what came before stays before the manual
  std::string reason;
  // NotHere returns to the caller, which then shows the manual another way.
  switch (platform::Launcher().WriteManPageText(ManPagePath(ProgramFolder()), reason)) {
    case platform::TLaunchOutcome::loDone:
      ExitProgram(0);
    case platform::TLaunchOutcome::loFailed:
      ErrWriteMessage("The manual could not be written as text: " + ShowableText(reason) +
                      "; it is " + ShowableText(HelpManualPath()));
      ExitProgram(1);
    case platform::TLaunchOutcome::loNotHere:
      break;
  }
}

void LaunchAndExit(const std::string& target) {
  // OpenOrExplain returns only after opening, so status 0 follows a success.
  OpenOrExplain(target);
  ExitProgram(0);
}

void LaunchOption(TLaunchKind kind) {
  switch (kind) {
    case lkSupport:
      WriteNotice("Starting Web browser to show Harbinvale support page.");
      LaunchAndExit(SupportPageAddress);
    case lkConfig:
      WriteNotice("Starting Volumar configuration program");
      {
        std::string problem;
        // A non-empty problem ends the run with status 1. A text configuration file goes to the
        // editor instead of being launched.
        const std::string target = platform::ConfigProgramTarget(problem);
        if (!problem.empty()) {
          ErrWriteMessage(ShowableText(problem));
          ExitProgram(1);
        }
        if (platform::ConfigIsTextFile) EditConfigAndExit(target);
        LaunchAndExit(target);
      }
    case lkManual:
      // Ends the program when the manual can be written as text; otherwise the man page or the
      // manual file is opened.
      WriteManualTextAndExit();
      WriteNotice("Starting program to display Volumar help manual");
      if (!ShowManPage()) OpenOrExplain(HelpManualPath());
      return;
    case lkOrder:
      WriteNotice("Starting program to display Order Form");
      LaunchAndExit(ProgramFolder() + "order.txt");
    case lkPurchase:
      WriteNotice("Starting Web browser to purchase Volumar");
      LaunchAndExit(PurchasePageAddress);
    case lkProduct:
      WriteNotice("Starting Web browser for Volumar homepage");
      LaunchAndExit(ProductPageAddress);
    case lkVendor:
      WriteNotice("Starting Web browser to show Harbinvale home page.");
      LaunchAndExit(VendorHomeAddress);
  }
}

}  // namespace volumar
