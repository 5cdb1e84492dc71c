#include "platform/locked_files.h"

#include <windows.h>
#include <sddl.h>

#include <string>

#include "foundation/errors.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/restart_manager.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

namespace {

bool IsAscii(const std::wstring& text) {
  for (wchar_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// cmd reads a script in the console's code page, which differs from the one it was written in once a name
// leaves ASCII; a name read wrongly could even match another file. So the script only ever names paths in
// ASCII: the path itself, or its short form. Empty when neither is ASCII.
std::wstring AsciiPath(const std::wstring& path) {
  if (IsAscii(path)) return path;
  DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (!n) return L"";
  std::wstring shortPath(n, L'\0');
  n = GetShortPathNameW(path.c_str(), shortPath.data(), n);
  shortPath.resize(n);
  return n && IsAscii(shortPath) ? shortPath : L"";
}

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (!n || n >= MAX_PATH) RaiseLastOsError(L"Cannot find the system folder");
  return std::wstring(buffer, n);
}

std::wstring CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) RaiseLastOsError();
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) RaiseLastOsError();
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) RaiseLastOsError();
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

// Nobody else can put a script of their own in place of ours there.
std::wstring CreatePrivateFolder() {
  wchar_t windows[MAX_PATH];
  UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (!n || n >= MAX_PATH) RaiseLastOsError(L"Cannot find the Windows folder");
  std::wstring guid = NewGuidText();
  std::wstring folder = std::wstring(windows, n) + L"\\Temp\\Ferry" + guid.substr(1, guid.size() - 2);
  std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + CurrentUserSid() + L")";
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                            nullptr))
    RaiseLastOsError();
  BOOL ok = CreateDirectoryW(folder.c_str(), &sa);
  DWORD error = GetLastError();
  LocalFree(sa.lpSecurityDescriptor);
  if (!ok) RaiseOsError(error, L"Cannot create the folder \"" + folder + L"\"");
  // No removal at the next restart is scheduled for it: the script removes the folder itself once it has
  // ended, and a pending restart entry would tell deployment tools that the machine waits for a reboot.
  return folder;
}

namespace {

void WriteScript(const std::wstring& script, const std::vector<std::wstring>& lines) {
  std::string text;
  for (const auto& line : lines) {
    for (wchar_t c : line) text += static_cast<char>(c);  // ASCII only, checked before
    text += "\r\n";
  }
  UniqueFileHandle file(CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastOsError(L"Cannot create the file \"" + script + L"\"");
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    RaiseLastOsError(L"Cannot write the file \"" + script + L"\"");
}

void RemoveAtRestart(const std::wstring& path, bool removeDir, const std::wstring& folder) {
  if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    RaiseLastOsError(L"Cannot schedule the removal of \"" + path + L"\"");
  if (removeDir && !MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    RaiseLastOsError(L"Cannot schedule the removal of \"" + folder + L"\"");
}

}  // namespace

bool RemoveLocked(const std::wstring& APath, bool ARemoveDir) {
  const std::wstring folder = ARemoveDir ? RemovableFolderOf(APath) : std::wstring();
  BatchQuote(APath);  // rejects what no script can name before anything is created
  const std::wstring path = AsciiPath(APath);
  const std::wstring asciiFolder = ARemoveDir ? AsciiPath(folder) : std::wstring();
  if (path.empty() || (ARemoveDir && asciiFolder.empty())) {
    RemoveAtRestart(APath, ARemoveDir, folder);
    return true;
  }
  const std::wstring scriptFolder = CreatePrivateFolder();
  const std::wstring script = scriptFolder + L"\\" + ScriptFileName(ARemoveDir ? folder : APath);
  auto lines = RemoveLockedScriptLines(path, ARemoveDir, asciiFolder, script, scriptFolder);
  for (const auto& line : lines)
    if (!IsAscii(line)) {
      RemoveDirectoryW(scriptFolder.c_str());
      RemoveAtRestart(APath, ARemoveDir, folder);
      return true;
    }
  WriteScript(script, lines);
  // /d: no AutoRun commands; /v:off: "!" in a name stays literal; /s /c "...": the outer quotes are stripped.
  StartWithoutWindow(SystemFolder() + L"\\cmd.exe", L"/d /v:off /s /c \"\"" + script + L"\"\"");
  return false;
}

}  // namespace ferry::platform
