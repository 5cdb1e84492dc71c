#pragma once
// File extensions shared by the products of one family: each product registers its own programmatic
// identifier (ProgId) for an extension, and an ordered list of products decides who may take over the
// extension's association from whom. Plain C++; the registration itself lives in file_types_win.cpp.
#include <string>
#include <vector>

namespace ferry::platform {

// Product + ".FileExtension." + extension + "." + major.
std::wstring GenerateProgId(const std::wstring& AExt, const std::wstring& AProduct, const std::wstring& AMajor);

// The extension without its leading dot (one leading dot is dropped); fails with a message naming the
// extension and the fault when Windows cannot use it as an extension key.
std::wstring CheckFileExtension(const std::wstring& AExt);

// The classes of the whole machine as programs see them; a product installed for one user registers
// under "HKEY_CURRENT_USER\Software\Classes" instead (`AClasses`, without a trailing backslash).
constexpr wchar_t c_MachineClasses[] = L"HKEY_CLASSES_ROOT";

// Whether registering the product takes the association over from its current owner.
bool NeedOverwrite(const std::wstring& AExt, const std::wstring& AProduct,
                   const std::vector<std::wstring>& ASupportedProducts,
                   const std::wstring& AClasses = c_MachineClasses);

// Registers the product's ProgId for the extension; true when it took the association over.
bool RegFileType(const std::wstring& AExt, const std::wstring& FilePath, const std::wstring& ADesc,
                 const std::wstring& AIcon, const std::wstring& AProduct, const std::wstring& AMajor,
                 const std::vector<std::wstring>& ASupportedProducts,
                 const std::wstring& AClasses = c_MachineClasses);
// Removes the product's ProgId; hands the association to another registered ProgId where one is left.
void UnRegFileType(const std::wstring& AExt, const std::wstring& AProduct, const std::wstring& AMajor,
                   const std::wstring& AClasses = c_MachineClasses);

// Tells the shell that file associations changed.
void NotifyAssociationsChanged();

// The per-user keys of an extension: "UserChoice", "OpenWithList" or "OpenWithProgids".
std::wstring UserExtensionKey(const std::wstring& AExt, const std::wstring& AKind);

}  // namespace ferry::platform
