/*
 * Reads the unknown-files list as trimmed, non-blank lines, then groups them by folder or deletes
 * them with the folders they empty; every failure is gathered into one text instead of stopping
 * the work.
 */
#include "installer/unknown_files.h"

#include "foundation/text.h"
#include "platform/path_ops.h"
#include "platform/paths.h"

namespace ferry {

namespace {

std::vector<std::wstring> Lines(const std::wstring& list) {
  std::vector<std::wstring> lines;
  for (const std::wstring& raw : Split(Trim(list), L"\r\n")) {
    std::wstring line = Trim(raw);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::wstring FolderOfPath(const std::wstring& path) {
  // C:\App\x.log gives C:\App, C:\App gives C:, and text without a slash gives empty.
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

void Append(std::wstring& errors, const std::wstring& message) {
  // Messages are parted by a blank line, added only when the text does not already end with one.
  if (errors.empty() || HasSuffix(errors, L"\r\n\r\n")) errors += message;
  else errors += L"\r\n\r\n" + message;
}

}  // namespace

std::vector<TUnknownFolder> GroupUnknownFiles(const std::wstring& list) {
  std::vector<TUnknownFolder> folders;
  for (const std::wstring& line : Lines(list)) {
    std::wstring file = platform::GetOrdinaryPath(line);
    std::wstring folder = FolderOfPath(file);
    TUnknownFolder* group = nullptr;
    // Folders are few next to files: the last one is almost always the one wanted.
    for (auto it = folders.rbegin(); it != folders.rend() && !group; ++it)
      if (it->Folder == folder) group = &*it;
    // The pointer is used at once, before another emplace_back could move the vector's items.
    if (!group) group = &folders.emplace_back(TUnknownFolder{folder, {}});
    group->Files.push_back(file);
  }
  return folders;
}

std::wstring DeleteUnknownFiles(const std::wstring& list, const std::wstring& top) {
  const std::wstring limit = LowerCase(TrimRight(platform::GetOrdinaryPath(Trim(top)), L"\\/"));
  auto within = [&](const std::wstring& folder) {
    std::wstring lower = LowerCase(platform::GetOrdinaryPath(folder));
    // An empty top leaves nothing within it; a folder matches when equal to top or below it,
    // compared in lower case.
    return !limit.empty() && (lower == limit || lower.rfind(limit + L"\\", 0) == 0);
  };
  std::wstring errors;
  std::vector<std::wstring> lines = Lines(list);
  // Files all go before any folder is judged, else a folder would still hold its other listed
  // files.
  for (const std::wstring& line : lines) {
    std::wstring path = platform::GetSafePath(line);
    std::wstring error;
    if (platform::IsFilePath(path) && platform::RemovePath(path, &error) == platform::TtlRemoval::rmFailed)
      Append(errors, L"Failed to delete the file: \"" + path + L"\" An error has occurred:\"" + error + L"\"");
  }
  for (const std::wstring& line : lines) {
    std::wstring path = platform::GetSafePath(line);
    for (bool first = true;; first = false) {
      std::wstring parent = FolderOfPath(path);
      // With top C:\App and file C:\App\sub\x.log, the climb tries C:\App\sub, then C:\App itself,
      // and stops before C:; only the first folder skips the top check.
      if (parent.empty() || parent == path || (!first && !within(parent))) break;
      path = parent;
      // A bare drive ("C:") stands for its root.
      if (!platform::IsFolderPath(path)) continue;  // gone already: its parent may still be empty
      if (!platform::IsEmptyFolder(path)) break;
      std::wstring error;
      if (platform::RemovePath(path, &error) == platform::TtlRemoval::rmFailed) {
        Append(errors,
               L"Failed to delete the directory: \"" + path + L"\" An error has occured: \"" + error + L"\"");
        break;
      }
    }
  }
  return errors;
}

}  // namespace ferry
