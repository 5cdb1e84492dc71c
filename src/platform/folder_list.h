#pragma once
// The entries of a folder, read with the long-path prefix so that deep folders list in full, and the one
// walk that removes a folder tree.
#include <functional>
#include <string>
#include <vector>

namespace ferry::platform {

struct TtlFolderEntry {
  std::wstring Name;
  bool IsFolder = false;
  bool IsLink = false;  // a junction or symbolic link (to a folder when IsFolder)
};

// The entries of `folder` without `.`, `..` and links; empty when the folder can't be read.
std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder);
// The entries of `folder` without `.` and `..`, links included and marked; empty when it can't be read.
std::vector<TtlFolderEntry> ListFolderEntriesWithLinks(const std::wstring& folder);
// Whether the path itself is a junction or symbolic link.
bool IsLink(const std::wstring& path);
// Removes a link itself, never what it points to; raises with the system's text on failure.
void RemoveLink(const std::wstring& path, bool AFolder);
// Removes an empty folder; raises with the system's text on failure.
void RemoveEmptyFolder(const std::wstring& path);

// Removes `folder` with everything in it. A link met on the way (or `folder` itself being one) is
// removed as a link and its target left alone, so that a link planted inside a product's folder never
// makes the elevated setup delete elsewhere. `ADeleteFile` deletes one plain file (the caller's way of
// handling locked files); whatever it or the walk cannot remove raises.
void RemoveFolderTree(const std::wstring& AFolder, const std::function<void(const std::wstring&)>& ADeleteFile);

}  // namespace ferry::platform
