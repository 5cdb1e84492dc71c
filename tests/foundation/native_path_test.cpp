#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/file_system.h"
#include "foundation/text.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;

// Projects carry Windows paths; a native builder elsewhere must find the same files through them.
TEST(NativePath, BackslashesSeparateFoldersOnEverySystem) {
  fs::path root = fs::temp_directory_path() / "ferry-native-path";
  const fs::path folder = root / "sub" / fs::path(u8"ünïcödé");
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "x";
  std::wstring windowsStyle = PathText(root) + L"\\sub\\" + FromUtf8("ünïcödé") + L"\\a.txt";
  EXPECT_TRUE(FileSystem().FileExists(windowsStyle));
  EXPECT_TRUE(fs::is_regular_file(NativePath(windowsStyle)));
  auto file = FileSystem().Open(windowsStyle, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
  EXPECT_EQ(file->Size(), 1);
  file.reset();
  // Names read back from the file system keep their characters.
  EXPECT_EQ(PathText(NativePath(windowsStyle).parent_path().filename()), FromUtf8("ünïcödé"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace ferry
