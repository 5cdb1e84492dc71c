#pragma once
// What the installation-folder page says about the folder being typed: the folder in the form it is
// used, whether Windows can have it at all, and the room it needs on its drive and on the system drive.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/paths.h"

namespace ferry {

// Longer folders cannot be created without the long-path prefix (the folder must leave room for an 8.3
// file name below MAX_PATH), and the installed product could not open its own files there.
constexpr size_t c_MaxInstallPath = 248;

// The typed folder without surrounding blanks and trailing backslashes; a bare drive ("C:") is its root.
std::wstring FixedPath(const std::wstring& text);

// False when the folder holds a character Windows refuses in names (/ * ? " < > |, control characters)
// or a colon anywhere but after the drive letter; true for an empty text.
bool IsPathValid(const std::wstring& path);

// What the page shows under the folder.
struct TPathSpace {
  std::wstring TotalSize;  // the space needed, one line per drive; empty when it cannot be told
  std::wstring Message;    // the problem that blocks the installation; empty when there is none
};

// The drive a path lies on with the bytes needed there (an empty path: the system drive); raises when
// the path lies on no available drive.
using TDriveOf = std::function<platform::TtlDrive(const std::wstring& path, int64_t required)>;

// The check behind the page: `totalSize` is the product's unpacked size, `packageSize` the size of the
// package file, of which 1.6 times is needed on the system drive for temporary files. Never raises: a
// failure becomes the message.
TPathSpace CheckInstallPath(const std::wstring& fixedPath, int64_t totalSize, int64_t packageSize,
                            const TDriveOf& driveOf);

}  // namespace ferry
