/*
 * Fills a variable store with OS edition flags, environment values and bitness-dependent folder
 * references, and works on path text. The path work splits off the root, resolves `.` and `..`,
 * replaces the start-up, start-menu and system-folder tokens, and adds or removes the long-path
 * prefix. SetOsVariables, SetEnvironmentVariables and SetFolderVariables all write into the same
 * store. The order they run in decides which value wins for a name, because only
 * SetEnvironmentVariables leaves names that already exist alone.
 */
#include "platform/paths.h"

#include <algorithm>
#include <vector>

#include "foundation/text.h"

namespace ferry::platform {

void SetOsVariables(ItlVariables& AVariables, const OsFacts& AFacts, bool AOs64) {
  // Any product type other than 1 counts as a server here, domain controllers included, while the
  // "Server" flag is set only for type 3. When the query failed, no edition is taken as a server.
  const bool server = AFacts.Queried && AFacts.ProductType != 1;
  const unsigned major = AFacts.Major, minor = AFacts.Minor;
  auto set = [&](const wchar_t* name, bool value) { AVariables.SetValue(name, Variant(value)); };
  set(L"WorkStation", AFacts.ProductType == 1);
  set(L"Server", AFacts.ProductType == 3);
  set(L"DomainController", AFacts.ProductType == 2);
  AVariables.SetValue(L"OsVerMajor", Variant(static_cast<int32_t>(major)));
  AVariables.SetValue(L"OsVerMinor", Variant(static_cast<int32_t>(minor)));
  set(L"WIN2019", major == 10 && minor >= 1 && server);
  set(L"WIN10", major == 10 && minor == 0 && !server);
  set(L"WIN2016", major == 10 && minor == 0 && server);
  set(L"WIN8", major == 6 && minor >= 2 && !server);
  set(L"WIN2012", major == 6 && minor >= 2 && server);
  set(L"WIN7", major == 6 && minor == 1 && !server);
  set(L"WIN2008R2", major == 6 && minor == 1 && server);
  set(L"WIN2008", major == 6 && minor == 0 && server);
  set(L"WINVISTA", major == 6 && minor == 0 && !server);
  set(L"WIN2003", major < 6 && server);
  set(L"WINXP", major < 6 && !server);
  // Reads the flags back from the store just written, so WIN7Family is true for WIN7, WIN2008R2 or
  // WIN2008.
  auto stored = [&](const wchar_t* name) { return AVariables.GetValueDef(name, Variant(false)).ToBool(); };
  set(L"WIN7Family", stored(L"WIN7") || stored(L"WIN2008R2") || stored(L"WIN2008"));
  set(L"X64", AOs64);
}

void SetEnvironmentVariables(ItlVariables& AVariables, const wchar_t* ABlock) {
  if (!ABlock) return;
  // The whole block is read: cutting it at a fixed length would store the last variable truncated.
  for (const wchar_t* entry = ABlock; *entry; entry += std::wstring_view(entry).size() + 1) {
    std::wstring_view text(entry);
    size_t eq = text.find(L'=');
    if (eq == std::wstring_view::npos || eq == 0) continue;  // "=C:=C:\dir": the shell's per-drive folders
    std::wstring name(text.substr(0, eq));
    // A name the store already holds keeps its value, so values set before this call win over the
    // environment.
    if (!AVariables.Exists(name)) AVariables.SetValue(name, Variant(std::wstring(text.substr(eq + 1))));
  }
}

void SetFolderVariables(ItlVariables& AVariables, bool AOs64) {
  auto set = [&](const wchar_t* name, const wchar_t* value) { AVariables.SetValue(name, Variant(value)); };
  // Values are stored as written, with their $(...) references. On a 32-bit OS no System64 or
  // CommonProgramFiles64 is set, and ProgramFiles64 points at the plain program-files folder.
  if (AOs64) {
    set(L"System32", L"$(SystemRoot)\\SysWOW64");
    set(L"System64", L"$(SystemRoot)\\SysNative");
    set(L"CommonProgramFiles32", L"$(CommonProgramFiles(x86))");
    set(L"CommonProgramFiles64", L"$(CommonProgramW6432)");
    set(L"ProgramFiles64", L"$(ProgramW6432)");
  } else {
    set(L"System32", L"$(SystemRoot)\\System32");
    set(L"CommonProgramFiles32", L"$(CommonProgramFiles)");
    set(L"ProgramFiles64", L"$(PROGRAMFILES)");
  }
  set(L"ProgramFiles32", L"$(PROGRAMFILES)");
}

namespace {

constexpr std::wstring_view c_LongPrefix = L"\\\\?\\";

// Length of the part `..` must not climb above: a drive ("C:\" or "C:"), a UNC share
// ("\\server\share\"), either behind the long-path prefix, or a leading backslash.
// The end of "server\share\" when the server name starts at `from`.
size_t ShareEnd(const std::wstring& path, size_t from) {
  // `server` is the backslash after the server name; without one, the whole rest of the path is
  // root.
  size_t server = path.find(L'\\', from);
  if (server == std::wstring::npos) return path.size();
  size_t share = path.find(L'\\', server + 1);
  return share == std::wstring::npos ? path.size() : share + 1;
}

// For example, "\\srv\sh\a" gives 9 ("\\srv\sh\"), "\\?\C:\x" gives 7 ("\\?\C:\"), "C:x" gives 2
// and "a\b" gives 0.
size_t RootLength(const std::wstring& path) {
  if (path.rfind(c_LongPrefix, 0) == 0) {
    const size_t start = c_LongPrefix.size();
    if (path.compare(start, 4, L"UNC\\") == 0) return ShareEnd(path, start + 4);
    if (path.size() >= start + 2 && path[start + 1] == L':') return std::min(path.size(), start + 3);
    return start;
  }
  if (path.rfind(L"\\\\", 0) == 0) return ShareEnd(path, 2);
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
  if (!path.empty() && path[0] == L'\\') return 1;
  return 0;
}

std::wstring ReplaceIgnoringCase(const std::wstring& text, std::wstring_view token, const std::wstring& by) {
  // Matches on lowercased copies but copies the unmatched parts from the original text, so casing
  // outside the tokens is kept.
  std::wstring lower = LowerCase(text), lowerToken = LowerCase(token), result;
  size_t from = 0;
  for (size_t at; (at = lower.find(lowerToken, from)) != std::wstring::npos; from = at + token.size())
    result += text.substr(from, at - from) + by;
  return result + text.substr(from);
}

}  // namespace

std::wstring CanonicalPath(const std::wstring& APath) {
  size_t rootLength = RootLength(APath);
  std::wstring root = APath.substr(0, rootLength);
  std::wstring rest = APath.substr(rootLength);
  // A path that is only a root, or is empty, comes back unchanged.
  if (rest.empty()) return root;
  const bool trailing = rest.back() == L'\\';
  std::vector<std::wstring> segments;
  for (auto& segment : Split(rest, L"\\")) {
    if (segment == L".") continue;
    if (segment == L"..") {
      // A `..` with nothing left to climb is dropped, so "C:\.." becomes "C:\" and the root is
      // never left. "C:\a\.\b\..\c" gives "C:\a\c".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(std::move(segment));
  }
  std::wstring result = root;
  for (size_t i = 0; i < segments.size(); ++i) result += (i ? L"\\" : L"") + segments[i];
  if (trailing && !segments.empty()) result += L'\\';
  return result;
}

std::wstring ExpandPathTokens(const std::wstring& APath, const std::wstring& startUp, bool os64) {
  // %STARTMENU% is replaced by text holding %ALLUSERSPROFILE%, which is left for a later
  // environment expansion. On a 64-bit OS, %System32% becomes the SysWOW64 folder.
  std::wstring path = ReplaceIgnoringCase(APath, L"%STARTUP%", startUp);
  path = ReplaceIgnoringCase(path, L"%STARTMENU%", L"%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu");
  if (os64) {
    path = ReplaceIgnoringCase(path, L"%System32%", L"%SystemRoot%\\SysWOW64");
    path = ReplaceIgnoringCase(path, L"%System64%", L"%SystemRoot%\\SysNative");
  } else {
    path = ReplaceIgnoringCase(path, L"%System32%", L"%SystemRoot%\\System32");
  }
  return path;
}

std::wstring GetSafePath(const std::wstring& APath) {
  // Any path starting with two backslashes is returned as it is, so a UNC path never gets the
  // prefix.
  if (APath.rfind(L"\\\\", 0) == 0) return APath;  // UNC, or the prefix is there already
  return std::wstring(c_LongPrefix) + APath;
}

std::wstring GetOrdinaryPath(const std::wstring& APath) {
  return APath.rfind(c_LongPrefix, 0) == 0 ? APath.substr(c_LongPrefix.size()) : APath;
}

}  // namespace ferry::platform
