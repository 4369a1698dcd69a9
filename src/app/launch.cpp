#include "app/launch.h"

#include "app/errortrap.h"
#include "platform/launcher.h"
#include "platform/platform_text.h"
#include "platform/system_info.h"

namespace volumar {

const std::string& ProgramFolder() {
  static const std::string folder = platform::ProgramFolderPath();
  return folder;
}

bool ShellOpen(const std::string& target, const std::string& params, const std::string& folder,
               int showCommand) {
  return platform::Launcher().ShellOpen(target, params, folder, showCommand);
}

bool OpenOrExplain(const std::string& target) {
  if (ShellOpen(target, "", "", 5)) return true;
  std::string error;
  if (!platform::Launcher().CopyToClipboard(target, error))
    throw TProgramError("EClipboardError", "OpenOrExplain", error);
  throw TProgramError("EShellError", "OpenOrExplain",
                      "Shell command failed. It has been copied to the clipboard.\r\n" + target);
}

void OpenHelp() { OpenOrExplain(ProgramFolder() + std::string(platform::HelpManualName)); }

void LaunchAndExit(const std::string& target) {
  OpenOrExplain(target);
  ExitProgram(0);
}

}  // namespace volumar
