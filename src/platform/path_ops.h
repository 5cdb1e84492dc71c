#pragma once
// What a path names, and the small changes to one, through the system's own calls. Paths go to the system
// as they are given (a deep one carries the long-path prefix from GetSafePath); a bare drive ("C:") means
// its root. Nothing here raises: a failure answers with the system's text, for the caller to word its own
// error.
#include <cstdint>
#include <optional>
#include <string>

namespace ferry::platform {

enum class TtlPathKind { pkAbsent, pkFile, pkFolder };

// Links are followed. A path that cannot be asked about (no rights on its folder, a bad name) is absent.
TtlPathKind PathKind(const std::wstring& path);
inline bool PathExists(const std::wstring& path) { return PathKind(path) != TtlPathKind::pkAbsent; }
inline bool IsFolderPath(const std::wstring& path) { return PathKind(path) == TtlPathKind::pkFolder; }
inline bool IsFilePath(const std::wstring& path) { return PathKind(path) == TtlPathKind::pkFile; }

// None when the path is no file or cannot be read.
std::optional<uint64_t> FileSize(const std::wstring& path);
// The bytes this user may still write on the volume that holds `path` (found from its nearest existing
// folder); none when the system does not say.
std::optional<uint64_t> FreeSpace(const std::wstring& path);
// Whether the folder holds nothing; false also when it cannot be read.
bool IsEmptyFolder(const std::wstring& path);

enum class TtlRemoval { rmRemoved, rmAbsent, rmFailed };
// Removes a file, a link, or an empty folder; on rmFailed `error` (when given) receives the system's text.
TtlRemoval RemovePath(const std::wstring& path, std::wstring* error = nullptr);
// Creates one folder in an existing parent, with the rights it inherits there (see CreateFolder for the
// protected kind); true when it exists afterwards as a folder.
bool CreatePlainFolder(const std::wstring& path);
// Moves a file or folder; the target is replaced when it is a file. Empty on success, else the system's text.
std::wstring MovePath(const std::wstring& from, const std::wstring& to);
// Sets the file's last-write time to now; false when that fails.
bool TouchFile(const std::wstring& path);

}  // namespace ferry::platform
