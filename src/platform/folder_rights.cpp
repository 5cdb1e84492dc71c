/*
 * Judges a folder's rights and decides where a new folder needs rights of its own. It works on
 * plain data only, so no system call is involved.
 */
#include "platform/folder_rights.h"

#include "foundation/text.h"

namespace ferry::platform {

namespace {

constexpr const wchar_t* c_Administrators = L"S-1-5-32-544";
constexpr const wchar_t* c_System = L"S-1-5-18";
constexpr const wchar_t* c_TrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const wchar_t* c_CreatorOwner = L"S-1-3-0";

bool Trusted(const std::wstring& sid, const std::wstring& self) {
  return Same(sid, {c_Administrators, c_System, c_TrustedInstaller}) || (!self.empty() && Same(sid, {self}));
}

// Normalises a path for prefix comparison: "\\?\C:\Program Files/" becomes "c:\program files".
std::wstring FolderKey(const std::wstring& folder) {
  std::wstring key = LowerCase(folder);
  if (key.rfind(L"\\\\?\\", 0) == 0) key = key.substr(4);
  for (auto& c : key)
    if (c == L'/') c = L'\\';
  return TrimRight(key, L"\\");
}

}  // namespace

std::optional<std::wstring> UnsafeRights(const TtlFolderSecurity& ASecurity, const std::wstring& ASelf) {
  // The owner is checked first, because an owner that isn't trusted can rewrite the access list
  // whatever it says.
  if (!Trusted(ASecurity.Owner, ASelf)) return L"it belongs to " + ASecurity.Owner;
  if (!ASecurity.HasAccessList) return std::wstring(L"it has no access list (everyone may change it)");
  for (const auto& entry : ASecurity.Entries) {
    // An entry for the children only, or the owner template of new children, gives nobody rights on the
    // folder itself; what is already inside is the children's own affair.
    if (!entry.Allow || entry.InheritOnly || entry.Sid == c_CreatorOwner) continue;
    if ((entry.Mask & c_ChangingRights) && !Trusted(entry.Sid, ASelf)) return entry.Sid + L" may change it";
  }
  return std::nullopt;
}

bool NeedsProtectedRights(const std::wstring& AFolder, const std::vector<std::wstring>& AInheriting) {
  const std::wstring folder = FolderKey(AFolder);
  for (const auto& inheriting : AInheriting) {
    const std::wstring root = FolderKey(inheriting);
    // An empty root, such as a folder the system could not name, is skipped.
    if (root.empty()) continue;
    // A match must end at a separator. For example, "c:\program files (x86)\app" is not below
    // "c:\program files", because the character after that prefix is a space.
    if (folder == root || (folder.size() > root.size() && folder.rfind(root, 0) == 0 && folder[root.size()] == L'\\'))
      return false;
  }
  return true;
}

}  // namespace ferry::platform
