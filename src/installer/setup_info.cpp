/*
 * Names and checks a product record, which counts as present when any byte of ID is nonzero.
 */
#include "installer/setup_info.h"

namespace ferry {

bool TSetupInfo::HasID() const {
  for (auto b : ID)
    if (b) return true;
  return false;
}

std::wstring TSetupInfo::Title() const { return FileDesc.Product + L" " + std::to_wstring(FileDesc.Major); }

std::wstring TSetupInfo::MidTitle() const {
  // Product Tool, Major 3, Minor 1, Build 40 give Tool 3.1.40.
  return Title() + L"." + std::to_wstring(FileDesc.Minor) + L"." + std::to_wstring(FileDesc.Build);
}

bool TSetupInfo::IsValid() const {
  if (!HasID()) return true;
  return !FileDesc.Product.empty() && !Path.empty() && FileDesc.Major >= 0 && FileDesc.Build >= 0;
}

}  // namespace ferry
