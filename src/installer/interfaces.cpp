/*
 * Holds the process's one controller pointer, the run-mode tests on command-line switches, and a
 * Dialog that logs each text before, unless silent, showing it as a task dialog.
 */
#include "installer/interfaces.h"

#include "foundation/process_args.h"
#include "platform/system.h"

namespace ferry {

// Empty until set; Dialog logs only while it is set, and uses an empty caption otherwise.
std::shared_ptr<IInstaller> Installer;

bool IsSilent() { return HasSwitch(L"SilentInstall") || HasSwitch(L"SilentUnInstall"); }
bool IsUnInstall() { return HasSwitch(L"SilentUnInstall") || HasSwitch(L"UnInstall"); }
bool IsHelp() { return HasSwitch(L"?"); }

int Dialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo) {
  if (Installer) {
    if (kind == TtlDialogType::dtError) Installer->LogError(text);
    else Installer->Log(text);
  }
  // A silent run answers Yes even to a plain message, after the text has been logged.
  if (IsSilent()) return c_ResultYes;
  platform::DialogIcon icon = platform::DialogIcon::None;
  switch (kind) {
    case TtlDialogType::dtWarning: icon = platform::DialogIcon::Warning; break;
    case TtlDialogType::dtError: icon = platform::DialogIcon::Error; break;
    case TtlDialogType::dtInfo: icon = platform::DialogIcon::Information; break;
    default: break;
  }
  return platform::ShowTaskDialog(Installer ? Installer->Caption() : std::wstring(), title, text, icon, yesNo);
}

}  // namespace ferry
