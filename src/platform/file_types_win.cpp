/*
 * Registers and removes a product's file-type association below one classes root, along with the
 * matching per-user choice keys. RegFileType first writes the ProgId's description, open command
 * and icon, then asks NeedOverwrite whether the extension should point at it. UnRegFileType
 * deletes the ProgId and moves whatever still names it to another registered ProgId. Both end by
 * notifying the shell.
 */
#include <windows.h>
#include <shlobj.h>

#include "foundation/text.h"
#include "platform/file_types.h"
#include "platform/registry.h"
#include "platform/registry_values.h"

namespace ferry::platform {

namespace {

// The keys below one classes root ("HKEY_CLASSES_ROOT", or the user's own classes).
struct TClasses {
  std::wstring Root;
  std::wstring Key(const std::wstring& name) const { return Root + L"\\" + name; }
  std::wstring ExtKey(const std::wstring& ext) const { return Key(L"." + ext); }
  std::wstring OpenWithProgIds(const std::wstring& ext) const { return ExtKey(ext) + L"\\OpenWithProgids"; }
  std::wstring CurrentProgId(const std::wstring& ext) const { return ReadRegistry(ExtKey(ext), L"", L""); }
  std::wstring OpenCommandKey(const std::wstring& progId) const { return Key(progId) + L"\\Shell\\Open\\Command"; }
};

// The user's explicit choice is replaced as a whole: the key may carry a hash of the old choice.
void SetUserChoice(const std::wstring& ext, const std::wstring& progId) {
  const std::wstring key = UserExtensionKey(ext, L"UserChoice");
  RemoveRegistry(key, L"");
  WriteRegistry(key, L"ProgId", progId);
}

}  // namespace

void NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

bool NeedOverwrite(const std::wstring& AExt, const std::wstring& AProduct,
                   const std::vector<std::wstring>& ASupportedProducts, const std::wstring& AClasses) {
  const TClasses classes{AClasses};
  const std::wstring current = classes.CurrentProgId(AExt);
  // An extension with no owner, or an owner without an open command, is always taken over.
  if (current.empty()) return true;
  const std::wstring command = ReadRegistry(classes.OpenCommandKey(current), L"", L"");
  if (command.empty()) return true;
  // Products are checked in list order. Reaching this product first means it outranks the owner,
  // while finding an earlier product's folder in the owner's command leaves the owner in place.
  // With list {A, B} and product B, an owner command containing "\A" gives false; with product A
  // it gives true.
  for (const auto& product : ASupportedProducts) {
    if (product == AProduct) return true;
    if (command.find(L"\\" + product) != std::wstring::npos) return false;
  }
  // An owner matching no listed product is never taken over, and neither is any owner when the
  // product is not in the list.
  return false;
}

bool RegFileType(const std::wstring& AExt, const std::wstring& FilePath, const std::wstring& ADesc,
                 const std::wstring& AIcon, const std::wstring& AProduct, const std::wstring& AMajor,
                 const std::vector<std::wstring>& ASupportedProducts, const std::wstring& AClasses) {
  const TClasses classes{AClasses};
  const std::wstring progId = GenerateProgId(AExt, AProduct, AMajor);
  WriteRegistry(classes.OpenWithProgIds(AExt), progId, L"");
  WriteRegistry(classes.Key(progId), L"", ADesc);
  WriteRegistry(classes.OpenCommandKey(progId), L"", L"\"" + FilePath + L"\" \"%1\"");
  // An icon text containing a comma is used as a full "file,index" spec; otherwise it is an index
  // into the program, e.g. "0" gives "\"C:\p.exe\",0".
  WriteRegistry(classes.Key(progId) + L"\\DefaultIcon", L"",
                AIcon.find(L',') != std::wstring::npos ? AIcon : L"\"" + FilePath + L"\"," + AIcon);
  // Called after the ProgId is written but before the extension default changes, so it judges the
  // previous owner.
  const bool takeOver = NeedOverwrite(AExt, AProduct, ASupportedProducts, AClasses);
  if (takeOver) {
    WriteRegistry(classes.ExtKey(AExt), L"", progId);
    SetUserChoice(AExt, progId);
    RemoveRegistry(UserExtensionKey(AExt, L"OpenWithList"), L"");
  }
  NotifyAssociationsChanged();
  return takeOver;
}

void UnRegFileType(const std::wstring& AExt, const std::wstring& AProduct, const std::wstring& AMajor,
                   const std::wstring& AClasses) {
  const TClasses classes{AClasses};
  const std::wstring progId = GenerateProgId(AExt, AProduct, AMajor);
  RemoveRegistry(classes.Key(progId), L"");
  DeleteRegistryValue(classes.OpenWithProgIds(AExt), progId);
  DeleteRegistryValue(UserExtensionKey(AExt, L"OpenWithProgids"), progId);

  // Whatever still names the removed ProgId goes to the first one left, or goes away with it; the
  // extension key itself stays while anything else lives in it.
  std::vector<std::wstring> left = EnumRegistryKeys(classes.OpenWithProgIds(AExt), true);
  // Entries with empty names are dropped before the first remaining one is picked as successor.
  std::erase_if(left, [](const std::wstring& name) { return name.empty(); });
  const std::wstring next = left.empty() ? std::wstring() : left.front();
  if (left.empty()) RemoveRegistry(classes.OpenWithProgIds(AExt), L"");
  if (SameText(classes.CurrentProgId(AExt), progId)) {
    if (next.empty()) DeleteRegistryValue(classes.ExtKey(AExt), L"");
    else WriteRegistry(classes.ExtKey(AExt), L"", next);
  }
  if (RegistryKeyIsEmpty(classes.ExtKey(AExt))) RemoveRegistry(classes.ExtKey(AExt), L"");
  if (SameText(ReadRegistry(UserExtensionKey(AExt, L"UserChoice"), L"ProgId", L""), progId)) {
    if (next.empty()) RemoveRegistry(UserExtensionKey(AExt, L"UserChoice"), L"");
    else SetUserChoice(AExt, next);
  }
  // The extension's per-user key is removed once nothing is left in it; with an empty kind the
  // path from UserExtensionKey ends in a backslash, which is trimmed here.
  const std::wstring user = TrimRight(UserExtensionKey(AExt, L""), L"\\");
  if (RegistryKeyIsEmpty(user)) RemoveRegistry(user, L"");
  NotifyAssociationsChanged();
}

}  // namespace ferry::platform
