#include "app/launch.h"

#include "app/errortrap.h"
#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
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
  return platform::Launcher().ShellOpen(target, params, folder, showCommand, nullptr);
}

bool OpenOrExplain(const std::string& target) {
  constexpr int ShowNormal = 5;
  if (ShellOpen(target, "", "", ShowNormal)) return true;
  std::string error;
  if (!platform::Launcher().CopyToClipboard(target, error))
    throw TProgramError("EClipboardError", "OpenOrExplain", error);
  throw TProgramError("EShellError", "OpenOrExplain",
                      "Shell command failed. It has been copied to the clipboard.\r\n" + target);
}

void OpenHelp() {
  OpenOrExplain(ProgramFolder() + std::string(platform::HelpManualName));
}

void LaunchAndExit(const std::string& target) {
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
        const std::string target = platform::ConfigProgramTarget(problem);
        if (!problem.empty()) {
          ErrWriteMessage(ShowableText(problem));
          ExitProgram(1);
        }
        LaunchAndExit(target);
      }
    case lkManual:
      WriteNotice("Starting program to display Volumar help manual");
      OpenHelp();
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
