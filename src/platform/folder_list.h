#pragma once
// The entries of a folder, read with the long-path prefix so that deep folders list in full.
#include <string>
#include <vector>

namespace ferry::platform {

struct TtlFolderEntry {
  std::wstring Name;
  bool IsFolder = false;
};

// The entries of `folder` without `.`, `..` and links; empty when the folder can't be read.
std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder);

}  // namespace ferry::platform
