#pragma once
// Removing files that stay locked until this process ends: a batch script started now deletes them once the
// process has let go of them.
#include <string>
#include <vector>

namespace ferry::platform {

// Deletes `APath` (and with `ARemoveDir` its whole folder) after this process ends. The script is written
// into a new folder that only administrators, the system and the current user may change, and is started
// hidden without waiting. Paths the script could not name exactly in plain ASCII (even by their short
// names) are left to the system's delete-at-next-restart list instead: then the result is true, and the
// caller says so in its log (the machine now waits for a reboot).
bool RemoveLocked(const std::wstring& APath, bool ARemoveDir);

// A new folder below the Windows temporary folder whose protected access list admits only the system,
// administrators and the current user; its path.
std::wstring CreatePrivateFolder();

// A path in quotation marks, safe inside a batch script line: percent signs are doubled so that cmd does not
// expand them; quotation marks and control characters, which cannot be made safe, raise an error.
std::wstring BatchQuote(const std::wstring& path);

// The folder of `path` (without the last backslash). Raises an error when the path has no folder below a
// drive or share root, so that a folder removal can never reach a whole drive.
std::wstring RemovableFolderOf(const std::wstring& path);

// The lines of the removal script for `path`; `folder` is only used with `removeDir`. The last line deletes
// the script and starts a helper that removes the script's folder once the script has ended (a script
// interpreter may hold its script open to the end, and with it the folder). Both forms loop until the file
// is really gone.
std::vector<std::wstring> RemoveLockedScriptLines(const std::wstring& path, bool removeDir, const std::wstring& folder,
                                                  const std::wstring& script, const std::wstring& scriptFolder);

// A script file name made from the stem of `path` (its file name without extension) and ".bat"; characters
// other than ASCII letters, digits, '-', '_' and '.' become '_'.
std::wstring ScriptFileName(const std::wstring& path);

}  // namespace ferry::platform
