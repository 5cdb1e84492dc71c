/*
 * Reads the folders the kernel, the shell and the machine's registry give, and writes them over
 * the process environment's folder variables. UseSystemFolders gathers SystemFolders, reads the
 * current environment value of each of those names, lets SystemFolderReplacements pick the ones
 * that differ and sets those, keeping the list in g_Ignored for IgnoredEnvironmentValues.
 * CurrentUserFolders reads the per-user known folders on its own and never touches the
 * environment.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "foundation/errors.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system_folders.h"
#include "platform/system_folders_win.h"

namespace ferry::platform {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring result;
  // KF_FLAG_DONT_VERIFY returns the path even when the folder does not exist yet; on failure the
  // result stays empty, and CoTaskMemFree accepts the null pointer as well.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) result = path;
  CoTaskMemFree(path);
  return result;
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // A result of MAX_PATH or more means the buffer was too small, so the folder counts as unknown
  // (empty).
  return n && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

namespace {

// Filled by UseSystemFolders; empty until it runs.
std::vector<TtlIgnoredValue> g_Ignored;

std::optional<std::wstring> EnvironmentValue(const std::wstring& name) {
  DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  // A zero length with any other error means the variable exists but is empty: that is an empty
  // value, not a missing one.
  if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  // The second call returns the length without the terminating null that the first one counted, so
  // the resize drops it.
  value.resize(size);
  return value;
}

// The folders as the system has them: the Windows folder from the kernel, the others from the shell's
// known folders, and the 64-bit program folders (which a 32-bit process cannot ask the shell for) from
// the machine's registry, which only administrators write.
std::map<std::wstring, std::wstring> SystemFolders() {
  std::map<std::wstring, std::wstring> folders;
  const std::wstring windows = WindowsFolder();
  folders[L"SystemRoot"] = windows;
  folders[L"windir"] = windows;
  // SystemDrive is the drive part, "C:" from "C:\Windows"; a Windows folder without a drive letter
  // leaves the name out, so that variable is not touched.
  if (windows.size() >= 2 && windows[1] == L':') folders[L"SystemDrive"] = windows.substr(0, 2);
  const std::wstring system = SystemFolder();
  if (!system.empty()) folders[L"ComSpec"] = system + L"\\cmd.exe";
  folders[L"ProgramFiles"] = KnownFolder(FOLDERID_ProgramFiles);
  folders[L"CommonProgramFiles"] = KnownFolder(FOLDERID_ProgramFilesCommon);
  folders[L"ProgramData"] = KnownFolder(FOLDERID_ProgramData);
  folders[L"ALLUSERSPROFILE"] = folders[L"ProgramData"];
  folders[L"PUBLIC"] = KnownFolder(FOLDERID_Public);
  if (IsOS64()) {
    folders[L"ProgramFiles(x86)"] = KnownFolder(FOLDERID_ProgramFilesX86);
    folders[L"CommonProgramFiles(x86)"] = KnownFolder(FOLDERID_ProgramFilesCommonX86);
    // An unreadable value leaves that variable as it is (an empty folder is no replacement).
    auto machine = [](const wchar_t* name) {
      try {
        return ReadRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name, L"",
                            TRegView::rv64);
      } catch (const std::exception&) {
        return std::wstring();
      }
    };
    folders[L"ProgramW6432"] = machine(L"ProgramFilesDir");
    folders[L"CommonProgramW6432"] = machine(L"CommonFilesDir");
  }
  return folders;
}

}  // namespace

void UseSystemFolders() {
  const std::map<std::wstring, std::wstring> system = SystemFolders();
  std::map<std::wstring, std::optional<std::wstring>> environment;
  for (const auto& [name, folder] : system) environment[name] = EnvironmentValue(name);
  g_Ignored = SystemFolderReplacements(system, environment);
  // Only the differing values are written; the others already name the system's folder.
  for (const auto& value : g_Ignored) SetEnvironmentVariableW(value.Name.c_str(), value.Used.c_str());
}

const std::vector<TtlIgnoredValue>& IgnoredEnvironmentValues() { return g_Ignored; }

}  // namespace ferry::platform

namespace ferry::platform {

TUserFolders CurrentUserFolders() {
  TUserFolders folders;
  folders.LocalAppData = KnownFolder(FOLDERID_LocalAppData);
  // The one folder required: the others may come back empty.
  if (folders.LocalAppData.empty())
    throw Error(L"The system names no local application data folder for this user: a per-user installation has no "
                L"place.");
  // Older systems know no such folder; theirs is where later ones put it.
  folders.Programs = KnownFolder(FOLDERID_UserProgramFiles);
  if (folders.Programs.empty()) folders.Programs = folders.LocalAppData + L"\\Programs";
  folders.StartMenu = KnownFolder(FOLDERID_StartMenu);
  folders.Desktop = KnownFolder(FOLDERID_Desktop);
  return folders;
}

}  // namespace ferry::platform
