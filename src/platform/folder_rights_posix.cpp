/*
 * Gives the non-Windows build the rights functions without protection: folders are made plain, no
 * security is read, and no administrators' folder exists.
 */
#include <filesystem>

#include "platform/folder_rights.h"

namespace ferry::platform {

// The native tools run with the user's own rights: folders are plain folders there.
std::vector<std::wstring> InheritingFolders() { return {}; }

bool CreateFolder(const std::wstring& AFolder) {
  std::error_code ec;
  std::filesystem::create_directory(std::filesystem::path(AFolder), ec);
  // create_directory reports no error for a folder that is already there, so is_directory decides.
  // The result is true for a new or existing folder and false otherwise.
  return std::filesystem::is_directory(std::filesystem::path(AFolder), ec);
}

std::optional<std::wstring> PrepareAdministratorsFolder(const std::wstring&) {
  return std::wstring(L"the system has no such folder");
}

std::optional<TtlFolderSecurity> ReadFolderSecurity(const std::wstring&) { return std::nullopt; }
std::wstring CurrentAccountSid() { return L""; }
bool IsElevated() { return false; }

std::wstring SystemTempFolder() {
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec).wstring();
}

std::wstring AdministratorsLogFolder() { return L""; }

}  // namespace ferry::platform
