/*
 * Moves files through MoveFileExW. An ordinary move converts both paths through GetSafePath, while
 * a move at restart is queued with the system and replaces the target when it runs. Each failure
 * raises with the system's last error and the paths involved.
 */
#include <windows.h>

#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace ferry::platform {

void MoveFileTo(const std::wstring& source, const std::wstring& target, bool replace) {
  if (!MoveFileExW(GetSafePath(source).c_str(), GetSafePath(target).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    RaiseLastOsError(L"Unable to move the file \"" + source + L"\" to \"" + target + L"\"");
}

void ReplaceAtRestart(const std::wstring& source, const std::wstring& target) {
  // The pending-rename list holds plain paths: the long-path prefix is not understood there.
  std::wstring from = GetOrdinaryPath(source), to = GetOrdinaryPath(target);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
    RaiseLastOsError(L"Unable to schedule the replacement of \"" + to + L"\"");
}

}  // namespace ferry::platform
