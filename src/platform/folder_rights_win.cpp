/*
 * Implements the folder-rights functions with Win32 security calls. A folder that needs protection
 * is created with a fixed access list written in SDDL. Where the token may not name the
 * administrators as owner, the access list is applied without the owner clause. An existing folder
 * is judged by reading its owner and access list into TtlFolderSecurity and passing that to
 * UnsafeRights. CreateFolder and PrepareAdministratorsFolder both test the system's last error
 * after MakeFolder, so MakeFolder keeps that error intact.
 */
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include "foundation/text.h"
#include "platform/folder_rights.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system_folders_win.h"

namespace ferry::platform {

namespace {

// Returns empty for a null SID or a failed conversion. The system-allocated text is copied before
// LocalFree releases it.
std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

// Administrators and the system full control, users read and run; nothing inherited from the parent.
constexpr wchar_t c_ProtectedRights[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

bool MakeFolder(const std::wstring& folder, const wchar_t* rights) {
  if (!rights) return CreateDirectoryW(GetSafePath(folder).c_str(), nullptr) != 0;
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rights, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                            nullptr))
    return false;
  BOOL made = CreateDirectoryW(GetSafePath(folder).c_str(), &sa);
  // LocalFree may change the last error, so CreateDirectory's error is saved and restored for the
  // callers that test it.
  DWORD error = GetLastError();
  LocalFree(sa.lpSecurityDescriptor);
  SetLastError(error);
  return made != 0;
}

bool MakeProtectedFolder(const std::wstring& folder) {
  // On ERROR_INVALID_OWNER the retry starts four characters into the descriptor text. This drops
  // the leading owner clause and keeps the same access list.
  if (MakeFolder(folder, c_ProtectedRights)) return true;
  // Naming the administrators as owner needs a token that may: otherwise the creator owns the folder.
  return GetLastError() == ERROR_INVALID_OWNER && MakeFolder(folder, c_ProtectedRights + 4);
}

}  // namespace

std::vector<std::wstring> InheritingFolders() {
  std::vector<std::wstring> folders = {WindowsFolder(), KnownFolder(FOLDERID_ProgramFiles),
                                       KnownFolder(FOLDERID_ProgramFilesX86), KnownFolder(FOLDERID_Profile),
                                       SystemTempFolder()};
  // The 64-bit program folder, which a 32-bit process cannot ask the shell for.
  if (IsOS64()) {
    // A failed read leaves the list as it is. An empty value in the list is skipped by
    // NeedsProtectedRights.
    try {
      folders.push_back(ReadRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                     L"ProgramFilesDir", L"", TRegView::rv64));
    } catch (const std::exception&) {
    }
  }
  return folders;
}

bool CreateFolder(const std::wstring& AFolder) {
  const std::wstring folder = TrimRight(GetOrdinaryPath(AFolder), L"\\/");
  const bool protect = NeedsProtectedRights(folder, InheritingFolders());
  if (protect ? MakeProtectedFolder(folder) : MakeFolder(folder, nullptr)) return true;
  // An existing folder counts as success without its rights being checked.
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<std::wstring> PrepareAdministratorsFolder(const std::wstring& AFolder) {
  const std::wstring folder = TrimRight(GetOrdinaryPath(AFolder), L"\\/");
  DWORD attributes = GetFileAttributesW(GetSafePath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const size_t slash = folder.find_last_of(L'\\');
    // Only one missing parent level is made, with default rights, and any failure is ignored. The
    // slash > 2 test keeps a drive root from being created: for "C:\Logs\Ferry" the parent
    // "C:\Logs" is made, but for "C:\Ferry" nothing is.
    if (slash != std::wstring::npos && slash > 2) CreateDirectoryW(GetSafePath(folder.substr(0, slash)).c_str(), nullptr);
    if (MakeProtectedFolder(folder)) return std::nullopt;
    // ERROR_ALREADY_EXISTS means the folder appeared after the attribute check, so it is judged
    // like one found there.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring(L"it cannot be created");
    attributes = GetFileAttributesW(GetSafePath(folder).c_str());
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::wstring(L"it is a link");
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::wstring(L"it is no folder");
  std::optional<TtlFolderSecurity> security = ReadFolderSecurity(folder);
  if (!security) return std::wstring(L"its rights cannot be read");
  return UnsafeRights(*security, CurrentAccountSid());
}

std::optional<TtlFolderSecurity> ReadFolderSecurity(const std::wstring& AFolder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring path = GetOrdinaryPath(AFolder);
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return std::nullopt;
  TtlFolderSecurity security;
  // The owner and the access list point into the descriptor, so SIDs are turned into text before
  // the descriptor is freed.
  security.Owner = SidText(owner);
  // A null access list is kept apart from an empty one: a null list lets everyone in, while an
  // empty list lets nobody in.
  security.HasAccessList = dacl != nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    TtlAccessEntry entry;
    entry.InheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      entry.Allow = true, entry.Mask = ace->Mask, entry.Sid = SidText(&ace->SidStart);
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* ace = reinterpret_cast<ACCESS_DENIED_ACE*>(header);
      entry.Allow = false, entry.Mask = ace->Mask, entry.Sid = SidText(&ace->SidStart);
    } else {
      // An entry of a kind not read here (object or callback entries) might grant anything.
      entry.Allow = true, entry.Mask = c_ChangingRights, entry.Sid = L"an entry of kind " + std::to_wstring(header->AceType);
    }
    // An entry of an unread kind keeps the full changing mask and a SID text that matches no
    // trusted account. UnsafeRights therefore reports it unless the entry is inherit-only.
    security.Entries.push_back(entry);
  }
  LocalFree(descriptor);
  return security;
}

std::wstring CurrentAccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  DWORD size = 0;
  // The first call only reports the size needed. A size of 0 leaves the SID empty.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::wstring sid;
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return sid;
}

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

std::wstring SystemTempFolder() {
  // GetTempPath2 (Windows 11, and Windows 10 with its 2022 updates) gives the system account its own
  // folder, which only it can write; where it is missing, the classic query.
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  auto temp2 = reinterpret_cast<GetTempPath2Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t folder[MAX_PATH + 1];
  DWORD n = temp2 ? temp2(MAX_PATH + 1, folder) : GetTempPathW(MAX_PATH + 1, folder);
  // An n above MAX_PATH is the size a longer path would need, which the buffer cannot hold. The
  // result is then empty rather than cut short.
  if (n == 0 || n > MAX_PATH) return L"";
  std::wstring result = TrimRight(std::wstring(folder, n), L"\\");
  // A result that trims to nothing keeps the system's text as given.
  return result.empty() ? std::wstring(folder, n) : result;
}

std::wstring AdministratorsLogFolder() {
  const std::wstring windows = WindowsFolder();
  // Returns empty when the Windows folder is unknown, so no log path is built from the bare
  // suffix.
  return windows.empty() ? std::wstring() : windows + L"\\Logs\\Ferry";
}

}  // namespace ferry::platform
