// Opening documents and pages with the desktop's handler, and the clipboard.
#pragma once

#include <string>

namespace volumar::platform {

// How a launch that this platform may not offer went.
enum class TLaunchOutcome {
  loNotHere,  // not the way here (no terminal, nothing set, not this platform): nothing was done
  loDone,
  loFailed,  // tried and failed; the reason says why
};

class ILauncher {
 public:
  virtual ~ILauncher() = default;
  // Starts the desktop's default action for target (one argument, never through a shell);
  // true on success. Windows: ShellExecuteA above 32. POSIX: xdg-open/open exited 0. On a
  // failure err, when given, gets the system's reason.
  virtual bool ShellOpen(const std::string& target, const std::string& params,
                         const std::string& folder, int showCommand, std::string* err) = 0;
  // Puts text on the clipboard; false with errorText set when that fails.
  virtual bool CopyToClipboard(const std::string& text, std::string& errorText) = 0;
  // Shows the man page at path in the terminal and returns once the reader has left it, with
  // the terminal as it was before; false, having shown nothing, where that is not the way to
  // read help here: a graphical session, no terminal, no man program, no such page, or a
  // system without man pages.
  virtual bool ShowManPage(const std::string& path) {
    (void)path;
    return false;
  }
  // Opens the text file at path in the user's editor on the terminal and waits for it, as
  // other terminal programs do: $VISUAL (unless the terminal is dumb), else $EDITOR, split at
  // blanks, the path one argument after the editor's own. loNotHere without a terminal or
  // with neither variable set.
  virtual TLaunchOutcome EditFile(const std::string& path, std::string& reason) {
    (void)path;
    (void)reason;
    return TLaunchOutcome::loNotHere;
  }
  // Writes the man page at path rendered as plain text to standard output (a file or pipe,
  // as man does for one), as help commands do when their output is not a terminal.
  // loNotHere when output is a terminal, or there is no page or nothing to render it.
  virtual TLaunchOutcome WriteManPageText(const std::string& path, std::string& reason) {
    (void)path;
    (void)reason;
    return TLaunchOutcome::loNotHere;
  }
};

// The help manual that ships in folder (with its trailing separator). Windows: volumar.chm,
// or volumar.html when no .chm ships. POSIX: volumar.html.
std::string HelpManualFile(const std::string& folder);

ILauncher& Launcher();
void SetLauncher(ILauncher* l);  // nullptr restores the native one
ILauncher& NativeLauncher();

}  // namespace volumar::platform
