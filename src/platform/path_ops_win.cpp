#include "platform/path_ops.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

namespace {

// The path as the system takes it. A caller that needs the long-path prefix passes it (see GetSafePath);
// none is added here, so that relative paths and `..` segments keep the system's normalisation.
std::wstring SystemForm(const std::wstring& path) {
  // A bare drive ("C:") names the drive's current folder; its root is what is meant.
  if (path.size() == 2 && path[1] == L':') return path + L'\\';
  return path;
}

bool FindData(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(SystemForm(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

}  // namespace

TtlPathKind PathKind(const std::wstring& path) {
  if (path.empty()) return TtlPathKind::pkAbsent;
  const std::wstring p = SystemForm(path);
  DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return TtlPathKind::pkAbsent;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link counts as what it points to: opening it follows it, and a dangling one is absent.
    UniqueFileHandle h(CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return TtlPathKind::pkAbsent;
    attributes = info.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TtlPathKind::pkFolder : TtlPathKind::pkFile;
}

std::optional<uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!FindData(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<uint64_t> FreeSpace(const std::wstring& path) {
  // The volume is found from the nearest folder that exists ("C:" standing for the drive's root).
  std::wstring p = path;
  while (!p.empty() && !IsFolderPath(p)) {
    size_t cut = p.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) return std::nullopt;
    p.resize(cut);
  }
  if (p.empty()) return std::nullopt;
  if (p.back() != L'\\') p += L'\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(p.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

bool IsEmptyFolder(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW((SystemForm(path) + L"\\*").c_str(), &data));
  if (!find) return false;
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) return false;
  } while (FindNextFileW(find.get(), &data));
  return true;
}

TtlRemoval RemovePath(const std::wstring& path, std::wstring* error) {
  const std::wstring p = SystemForm(path);
  DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TtlRemoval::rmAbsent;
    if (error) *error = SystemErrorText(code);
    return TtlRemoval::rmFailed;
  }
  // A folder link is removed as a folder, which removes the link and leaves its target alone.
  const bool ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str());
  if (ok) return TtlRemoval::rmRemoved;
  DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TtlRemoval::rmAbsent;
  if (error) *error = SystemErrorText(code);
  return TtlRemoval::rmFailed;
}

bool CreatePlainFolder(const std::wstring& path) {
  return CreateDirectoryW(SystemForm(path).c_str(), nullptr) || IsFolderPath(path);
}

std::wstring MovePath(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(SystemForm(from).c_str(), SystemForm(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return L"";
  return SystemErrorText(GetLastError());
}

bool TouchFile(const std::wstring& path) {
  UniqueFileHandle h(CreateFileW(SystemForm(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SetFileTime(h.get(), nullptr, nullptr, &now) != 0;
}

}  // namespace ferry::platform
