#include <filesystem>

#include "foundation/file_system.h"
#include "platform/folder_list.h"

namespace ferry::platform {

std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder) {
  std::vector<TtlFolderEntry> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind)) continue;
    entries.push_back({PathText(it->path().filename()), it->is_directory(kind)});
  }
  return entries;
}

}  // namespace ferry::platform
