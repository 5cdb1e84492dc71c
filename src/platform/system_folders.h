#pragma once
// The system's own folders in place of environment values. The process environment is the user's to
// set (HKCU\Environment needs no administrator), yet an elevated setup reads, writes, loads and runs files
// in the folders it names. Plain C++ declarations; Win32 stays in system_folders_win.cpp.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

// An environment value the process started with that differs from the system's folder of that name.
struct TtlIgnoredValue {
  std::wstring Name;
  std::wstring Ignored;  // the value from the environment (empty when the variable was missing)
  std::wstring Used;     // the system's folder
};

// Sets the folder variables of the environment (SystemRoot, windir, SystemDrive, ComSpec, ProgramFiles,
// CommonProgramFiles and their 32/64-bit forms, ProgramData, ALLUSERSPROFILE, PUBLIC) to the folders
// the system gives, so that every later expansion, the variable store and child processes see those.
// Called once at the program's start, before anything reads the environment; the values it replaced
// are kept for the log (IgnoredEnvironmentValues).
void UseSystemFolders();
const std::vector<TtlIgnoredValue>& IgnoredEnvironmentValues();

// The current user's folders a per-user installation writes to, from the system's known folders (never
// the environment); raises naming the folder the system cannot give.
struct TUserFolders {
  std::wstring LocalAppData;  // where the setup keeps its copy, the uninstall log and the saved answers
  std::wstring Programs;      // the user's program folder (%LOCALAPPDATA%\Programs)
  std::wstring StartMenu;     // the user's start menu
  std::wstring Desktop;       // the user's desktop
};
TUserFolders CurrentUserFolders();

// The replacements UseSystemFolders makes: for each name the system has a folder for, the environment's
// value (absent when missing) against the system's; values that name the same folder (letter case, a
// trailing backslash) are no replacement.
std::vector<TtlIgnoredValue> SystemFolderReplacements(
    const std::map<std::wstring, std::wstring>& ASystem,
    const std::map<std::wstring, std::optional<std::wstring>>& AEnvironment);

}  // namespace ferry::platform
