#include "platform/locked_files.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

std::wstring BatchQuote(const std::wstring& path) {
  std::wstring out = L"\"";
  for (wchar_t c : path) {
    if (c == L'"' || c < 0x20)
      throw Error(Format(L"The path \"%s\" contains a character that cannot be written into a batch script.", {path}));
    if (c == L'%') out += L'%';
    out += c;
  }
  return out + L"\"";
}

std::wstring RemovableFolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  std::wstring rest = folder;
  bool rooted = false;
  if (rest.size() >= 2 && rest[1] == L':') {
    rest = rest.substr(2);
    rooted = true;
  } else if (rest.rfind(L"\\\\", 0) == 0) {
    // \\server\share is the root of a share; a folder lies below it.
    auto parts = Split(rest.substr(2), L"\\");
    if (parts.size() >= 2) rest = rest.substr(2 + parts[0].size() + 1 + parts[1].size());
    else rest.clear();
    rooted = true;
  }
  std::wstring name = Trim(TrimRight(TrimLeft(rest, L"\\/"), L"\\/"));
  if (!rooted || name.empty() || name == L"\\" || name == L"/" || name == L"." || name == L"..")
    throw Error(Format(L"The folder of \"%s\" cannot be removed.", {path}));
  return folder;
}

std::vector<std::wstring> RemoveLockedScriptLines(const std::wstring& path, bool removeDir, const std::wstring& folder,
                                                  const std::wstring& script, const std::wstring& scriptFolder) {
  const std::wstring p = BatchQuote(path);
  // The helper (started without waiting) tries for half a minute, a second apart; ping is the delay every
  // Windows has. Both programs are named by their full paths, so that none of the current folder is taken.
  // A blank ends the last redirection before the block's ")": Wine's cmd takes "nul)" for a file's name.
  const std::wstring sf = BatchQuote(scriptFolder);
  const std::wstring selfDelete =
      L"del /q " + BatchQuote(script) + L"&start \"\" /b \"%SystemRoot%\\System32\\cmd.exe\" /d /c \"for /l %%i in " +
      L"(1,1,30) do @if exist " + sf + L" (\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul & rd /q " + sf +
      L" 2>nul )\"";
  // del does not report every failure through its exit status (a file in use among them), so the file's
  // existence is checked again before the script moves on.
  if (!removeDir)
    return {L":loop", L"if exist " + p + L" del /q " + p + L"||goto loop", L"if exist " + p + L" goto loop", selfDelete};
  return {L":loop",
          L"del /q " + p,
          L"if exist " + p + L" goto loop",
          L":loopdir",
          L"del /q " + BatchQuote(folder + L"\\*.*"),
          L"RD /s /q " + BatchQuote(folder),
          L"if exist " + BatchQuote(folder) + L" goto loopdir",
          selfDelete};
}

std::wstring ScriptFileName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  for (wchar_t& c : name) {
    bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                 c == L'_' || c == L'.';
    if (!plain) c = L'_';
  }
  if (name.empty()) name = L"remove";
  return name + L".bat";
}

}  // namespace ferry::platform
