#include <windows.h>

#include "platform/folder_list.h"
#include "platform/paths.h"

namespace ferry::platform {

std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder) {
  std::vector<TtlFolderEntry> entries;
  std::wstring pattern = GetSafePath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Links are left out, so that no walk over the entries can follow one elsewhere.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

}  // namespace ferry::platform
