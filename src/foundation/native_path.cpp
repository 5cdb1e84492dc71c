// Paths as the standard file-system library takes them, in a file of their own: a program that never
// calls these does not link that library's locale machinery.
#include <filesystem>

#include "foundation/file_system.h"
#include "foundation/text.h"

namespace fs = std::filesystem;

namespace ferry {

fs::path NativePath(const std::wstring& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  return fs::path(ToUtf8(NativeSeparators(path)));
#endif
}

std::wstring PathText(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return FromUtf8(path.string());
#endif
}

}  // namespace ferry
