/*
 * Writes and reads .lnk files through the shell's link COM object. Each call keeps a ComScope for
 * its whole length and creates the object by CLSID. Every failing HRESULT goes through Check,
 * which raises an OS error naming the link file. CreateShortcut first works out the defaults
 * (icon, name, working folder), then sets each property and saves through IPersistFile.
 * ReadShortcut loads through the same interface and copies each property back, keeping the
 * TShellLink defaults where a getter fails.
 */
#include "platform/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/com_win.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace ferry::platform {

namespace {

// The HRESULT itself is passed on as the error code, with `what` as the message.
void Check(HRESULT hr, const std::wstring& what) {
  if (FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr), what);
}

// The file name without its folder and its last extension ("a.b.exe" gives "a.b"; ".profile" stays).
std::wstring Stem(const std::wstring& path) {
  // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // kept.
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  size_t dot = name.rfind(L'.');
  // A dot at position 0 marks a hidden-style name, not an extension, so ".profile" is kept whole.
  return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

std::wstring Folder(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  // The trailing separator is kept: "C:\App\run.exe" gives "C:\App\". A bare file name gives an
  // empty folder.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

std::wstring CreateShortcut(const std::wstring& AShortcutPath, const std::wstring& AName, const TShellLink& ALink) {
  // Declared before the ComPtrs, so it is destroyed after them and COM stays initialized until
  // both interfaces are released.
  ComScope com;
  std::wstring icon = ALink.IconLocation.empty() ? ALink.Target : ALink.IconLocation;
  std::wstring x86 = ExpandPath(L"%SystemDrive%\\Program Files (x86)");
  // Both strings are lower-cased, so the match ignores case. Only the first occurrence is
  // replaced.
  size_t at = LowerCase(icon).find(LowerCase(x86));
  // Worked example: "C:\Program Files (x86)\App\app.exe" becomes "%PROGRAMFILES(x86)%\App\app.exe"
  // when the system drive is C:.
  if (!x86.empty() && at != std::wstring::npos) icon.replace(at, x86.size(), L"%PROGRAMFILES(x86)%");

  std::wstring name = AName.empty() ? Stem(ALink.Target) : AName;
  // Trailing backslashes are stripped, so exactly one separator joins the parts: "D:\Links\" and
  // "App" give "D:\Links\App.lnk".
  std::wstring file = TrimRight(AShortcutPath, L"\\") + L"\\" + name + L".lnk";
  const std::wstring what = Format(L"Failed to create the link \"%s\"", {file});

  ComPtr<IShellLinkW> link;
  Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()), what);
  Check(link->SetPath(ALink.Target.c_str()), what);
  Check(link->SetArguments(ALink.Arguments.c_str()), what);
  std::wstring folder = ALink.WorkingFolder.empty() ? Folder(ALink.Target) : ALink.WorkingFolder;
  Check(link->SetWorkingDirectory(folder.c_str()), what);
  Check(link->SetIconLocation(icon.c_str(), ALink.IconIndex), what);
  // An empty description and a zero hot key are not set at all, so the object keeps its own
  // defaults for them.
  if (!ALink.Description.empty()) Check(link->SetDescription(ALink.Description.c_str()), what);
  if (ALink.HotKey) Check(link->SetHotkey(ALink.HotKey), what);
  Check(link->SetShowCmd(ALink.ShowCommand), what);
  ComPtr<IPersistFile> persist;
  Check(link->QueryInterface(IID_IPersistFile, persist.put_void()), what);
  Check(persist->Save(file.c_str(), TRUE), what);
  return file;
}

TShellLink ReadShortcut(const std::wstring& ALinkFile) {
  ComScope com;
  const std::wstring what = Format(L"Failed to read the link \"%s\"", {ALinkFile});
  ComPtr<IShellLinkW> link;
  Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()), what);
  ComPtr<IPersistFile> persist;
  Check(link->QueryInterface(IID_IPersistFile, persist.put_void()), what);
  // Read-only access; a file that is not a link fails here, through Check.
  Check(persist->Load(ALinkFile.c_str(), STGM_READ), what);
  TShellLink result;
  // One 4096-character buffer serves every getter. It is emptied before each call, so a getter
  // that succeeds without writing cannot return the previous field.
  wchar_t buffer[4096];
  auto text = [&](HRESULT hr) { return SUCCEEDED(hr) ? std::wstring(buffer) : std::wstring(); };
  buffer[0] = 0;
  // SLGP_RAWPATH returns the stored path as it is, without expanding environment variables in it.
  result.Target = text(link->GetPath(buffer, 4096, nullptr, SLGP_RAWPATH));
  buffer[0] = 0;
  result.Arguments = text(link->GetArguments(buffer, 4096));
  buffer[0] = 0;
  result.WorkingFolder = text(link->GetWorkingDirectory(buffer, 4096));
  buffer[0] = 0;
  result.Description = text(link->GetDescription(buffer, 4096));
  int index = 0;
  buffer[0] = 0;
  result.IconLocation = text(link->GetIconLocation(buffer, 4096, &index));
  result.IconIndex = index;
  WORD hotKey = 0;
  // When a getter fails, the defaults stay: hot key 0 and show command 1.
  if (SUCCEEDED(link->GetHotkey(&hotKey))) result.HotKey = hotKey;
  int show = 0;
  if (SUCCEEDED(link->GetShowCmd(&show))) result.ShowCommand = show;
  return result;
}

}  // namespace ferry::platform
