#pragma once
// The files an uninstallation left in the installation folder because the product did not install them
// (the variable `UnknownFiles`, one path per line): grouped by folder for the unknown-files page, and
// deleted when the user asks, with the folders they leave empty.
#include <string>
#include <vector>

namespace ferry {

struct TUnknownFolder {
  std::wstring Folder;
  // Full paths (without a long-path prefix), in the order listed.
  std::vector<std::wstring> Files;
};

// The listed files by folder, folders in the order they first appear; blank lines are passed over.
std::vector<TUnknownFolder> GroupUnknownFiles(const std::wstring& list);

// Deletes every listed file that exists, then climbs from each file's folder towards `top` (the
// installation folder) removing the folders that have become empty, up to the first that still holds
// something. The climb never goes above `top`: an empty folder there (a company folder, the user's
// temporary folder) was never the product's. A file outside `top` has only its own folder considered. A
// file or folder that cannot be deleted does not stop the others; the answer is the text of every failure
// (empty: none).
std::wstring DeleteUnknownFiles(const std::wstring& list, const std::wstring& top);

}  // namespace ferry
