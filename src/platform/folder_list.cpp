#include "platform/folder_list.h"

#include <exception>

#include "foundation/text.h"

namespace ferry::platform {

void RemoveFolderTree(const std::wstring& AFolder, const std::function<void(const std::wstring&)>& ADeleteFile) {
  if (IsLink(AFolder)) {
    RemoveLink(AFolder, true);
    return;
  }
  const std::wstring base = TrimRight(AFolder, L"\\/") + L"\\";
  // What can go goes: one file that stays does not keep the rest; the first failure is raised at the end.
  std::exception_ptr failure;
  for (const auto& entry : ListFolderEntriesWithLinks(AFolder)) {
    const std::wstring path = base + entry.Name;
    try {
      if (entry.IsLink) RemoveLink(path, entry.IsFolder);
      else if (entry.IsFolder) RemoveFolderTree(path, ADeleteFile);
      else ADeleteFile(path);
    } catch (const std::exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  RemoveEmptyFolder(AFolder);
}

}  // namespace ferry::platform
