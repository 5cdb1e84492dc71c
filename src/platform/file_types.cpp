/*
 * Builds the text pieces of file-type registration: ProgId names, per-user extension key paths and
 * checked extension names.
 */
#include "platform/file_types.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

std::wstring GenerateProgId(const std::wstring& AExt, const std::wstring& AProduct, const std::wstring& AMajor) {
  // For extension "txt", product "Editor" and major "5" this gives "Editor.FileExtension.txt.5".
  return AProduct + L".FileExtension." + AExt + L"." + AMajor;
}

std::wstring UserExtensionKey(const std::wstring& AExt, const std::wstring& AKind) {
  return Format(L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.%s\\%s",
                {AExt, AKind});
}

std::wstring CheckFileExtension(const std::wstring& AExt) {
  // Only one leading dot is dropped: "..txt" keeps ".txt" and then fails on the dot.
  std::wstring ext = !AExt.empty() && AExt[0] == L'.' ? AExt.substr(1) : AExt;
  // The lambda always throws; its string return type lets each check be written as a return.
  auto fail = [&](const std::wstring& why) -> std::wstring {
    throw Error(Format(L"The file extension \"%s\" cannot be registered: %s.", {AExt, why}));
  };
  if (ext.empty()) return fail(L"it is empty");
  for (wchar_t c : ext) {
    if (c < 0x20 || c == 0x7F) return fail(L"it holds a control character");
    if (std::wstring_view(L"\\/:*?\"<>| .").find(c) != std::wstring_view::npos)
      return fail(Format(L"Windows does not allow the character '%s' in an extension", {std::wstring(1, c)}));
  }
  return ext;
}

}  // namespace ferry::platform
