/*
 * Lists and removes folder entries through std::filesystem, to the same contract as the Windows
 * build. ReadEntries serves both listings and differs only in whether symbolic links are kept.
 * Remove serves both link removal and empty-folder removal.
 */
#include <filesystem>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "platform/folder_list.h"

namespace ferry::platform {

namespace {

std::vector<TtlFolderEntry> ReadEntries(const std::wstring& folder, bool links) {
  std::vector<TtlFolderEntry> entries;
  std::error_code ec;
  // A folder that can't be opened sets ec before the first pass, which gives an empty list. An
  // error while advancing ends the loop with the entries read so far.
  for (std::filesystem::directory_iterator it(NativePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    const bool link = it->is_symlink(kind);
    if (link && !links) continue;
    entries.push_back({PathText(it->path().filename()), it->is_directory(kind), link});
  }
  return entries;
}

void Remove(const std::wstring& path, const wchar_t* what) {
  std::error_code ec;
  // Removing a missing path reports no error, so an entry already gone counts as removed. A
  // symbolic link is removed itself, not its target.
  std::filesystem::remove(NativePath(path), ec);
  if (ec) throw Error(Format(L"Unable to remove the %s \"%s\":\r\n%s", {what, path, FromUtf8(ec.message())}));
}

}  // namespace

std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder) { return ReadEntries(folder, false); }

std::vector<TtlFolderEntry> ListFolderEntriesWithLinks(const std::wstring& folder) { return ReadEntries(folder, true); }

bool IsLink(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(NativePath(path), ec);
}

void RemoveLink(const std::wstring& path, bool) { Remove(path, L"link"); }

void RemoveEmptyFolder(const std::wstring& path) { Remove(path, L"folder"); }

}  // namespace ferry::platform
