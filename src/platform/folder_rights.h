#pragma once
// Rights of the folders an elevated setup creates or reuses outside the system's protected places. A
// folder made elevated inherits its parent's rights, and under ProgramData, a drive's root or any folder
// users may write, that lets users change what an administrator's setup put there (and what services
// and later elevated runs load from it). Plain C++ declarations; Win32 stays in folder_rights_win.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

// One entry of a folder's access list, as far as the decision needs it.
struct TtlAccessEntry {
  std::wstring Sid;  // string form, "S-1-5-32-544"
  bool Allow = true;
  uint32_t Mask = 0;
  bool InheritOnly = false;  // applies to the folder's children only
};

struct TtlFolderSecurity {
  std::wstring Owner;  // string form of the owner's SID
  bool HasAccessList = true;  // false: a null access list, which lets everyone do everything
  std::vector<TtlAccessEntry> Entries;
};

// The rights that let an account change a folder's content or its rights.
constexpr uint32_t c_ChangingRights = 0x2 /* add file */ | 0x4 /* add subfolder */ | 0x40 /* delete child */ |
                                      0x10000 /* delete */ | 0x40000 /* write rights */ |
                                      0x80000 /* take ownership */ | 0x40000000 /* generic write */ |
                                      0x10000000 /* generic all */ | 0x02000000 /* maximum allowed */;

// Why a folder's rights let someone other than administrators, the system and the account running the
// setup (`ASelf`, a SID) change it: the text names who; none when they do not.
std::optional<std::wstring> UnsafeRights(const TtlFolderSecurity& ASecurity, const std::wstring& ASelf);

// Whether a folder the setup creates needs rights of its own: everywhere but below one of `AInheriting`
// (folders whose rights are already right for what lies below them: the program-files folders, the
// Windows folder, the profile and temporary folder of the account running the setup).
bool NeedsProtectedRights(const std::wstring& AFolder, const std::vector<std::wstring>& AInheriting);

// The folders of NeedsProtectedRights on this machine.
std::vector<std::wstring> InheritingFolders();
// Creates one folder in an existing parent; made below no inheriting folder, it gets an access list of
// its own, cut off from its parent's: administrators and the system full control, users read and run.
// True when it was made or is there already; false (the system's last error set) when it can't be made.
bool CreateFolder(const std::wstring& AFolder);
// Makes the folder (and a missing parent) with the protected rights of CreateFolder, or checks the rights
// of the folder that is there already: the reason it must not be used (a link, rights that let others
// change it, rights that can't be read), none when it may.
std::optional<std::wstring> PrepareAdministratorsFolder(const std::wstring& AFolder);
// The owner and access list of an existing folder; none when they cannot be read.
std::optional<TtlFolderSecurity> ReadFolderSecurity(const std::wstring& AFolder);
// The SID of the account this process runs as; empty when unknown.
std::wstring CurrentAccountSid();

// Whether this process runs with an administrator's full rights (elevated).
bool IsElevated();
// The temporary folder as the system gives it (for the system account its own protected one), without
// a trailing backslash.
std::wstring SystemTempFolder();
// The folder for the run logs of elevated runs: below the Windows folder, writable by administrators only.
std::wstring AdministratorsLogFolder();

}  // namespace ferry::platform
