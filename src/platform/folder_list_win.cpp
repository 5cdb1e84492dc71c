#include <windows.h>

#include <optional>

#include "foundation/text.h"
#include "platform/folder_list.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace ferry::platform {

namespace {

// Where the path really leads, links resolved; empty when it cannot be opened.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE handle = CreateFileW(GetSafePath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return L"";
  std::wstring final(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  final.resize(n < final.size() ? n : 0);
  return final;
}

std::vector<TtlFolderEntry> ReadEntries(const std::wstring& folder, bool links) {
  std::vector<TtlFolderEntry> entries;
  // A folder that resolves elsewhere than where it stands is a link too, whatever its attributes say (a
  // link of the file system below, or a mount point): compared with the listed folder's own final path.
  std::optional<std::wstring> base;
  std::wstring pattern = GetSafePath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Every reparse point counts as a link: a walk never goes through one.
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!base) base = FinalPath(folder);
      const std::wstring final = FinalPath(TrimRight(folder, L"\\") + L"\\" + name);
      // A folder whose final path the system cannot tell (Wine, past the classic path length) is taken
      // as it stands: its own attributes said it is no reparse point.
      link = !base->empty() && !final.empty() && !SameText(final, TrimRight(*base, L"\\") + L"\\" + name);
    }
    if (link && !links) continue;
    entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

}  // namespace

// Links are left out, so that no walk over the entries can follow one elsewhere.
std::vector<TtlFolderEntry> ListFolderEntries(const std::wstring& folder) { return ReadEntries(folder, false); }

std::vector<TtlFolderEntry> ListFolderEntriesWithLinks(const std::wstring& folder) { return ReadEntries(folder, true); }

bool IsLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(GetSafePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const std::wstring trimmed = TrimRight(GetOrdinaryPath(path), L"\\");
  const size_t slash = trimmed.find_last_of(L'\\');
  if (slash == std::wstring::npos || slash + 1 >= trimmed.size()) return false;
  const std::wstring parent = FinalPath(trimmed.substr(0, slash + 1));
  return !parent.empty() && !SameText(FinalPath(trimmed), TrimRight(parent, L"\\") + L"\\" + trimmed.substr(slash + 1));
}

void RemoveLink(const std::wstring& path, bool AFolder) {
  // A folder link goes with RemoveDirectory and a file link with DeleteFile: both act on the link itself.
  const std::wstring safe = GetSafePath(path);
  if (AFolder ? RemoveDirectoryW(safe.c_str()) : DeleteFileW(safe.c_str())) return;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  // The link itself, opened as such and deleted when closed.
  HANDLE link = CreateFileW(safe.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr);
  if (link != INVALID_HANDLE_VALUE) {
    CloseHandle(link);
    if (GetFileAttributesW(safe.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  }
  RaiseOsError(error, L"Unable to remove the link \"" + path + L"\"");
}

void RemoveEmptyFolder(const std::wstring& path) {
  if (RemoveDirectoryW(GetSafePath(path).c_str())) return;
  if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) return;
  RaiseLastOsError(L"Unable to remove the folder \"" + path + L"\"");
}

}  // namespace ferry::platform
