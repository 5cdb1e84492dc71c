// The files an uninstallation left behind: grouped for the page, and deleted with the folders they leave
// empty.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "installer/unknown_files.h"
#include "test_folder.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;

// Touch creates any missing parent folders before writing a one-byte file, so a test lays out a
// nested tree with one call per file.
void Touch(const std::wstring& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(fs::path(path)) << "x";
}

TEST(UnknownFiles, GroupedByFolderInTheOrderListed) {
  std::vector<TUnknownFolder> folders =
      GroupUnknownFiles(L"  C:\\App\\a.txt\r\n\\\\?\\C:\\App\\sub\\b.exe\r\n\r\nC:\\App\\c.txt  \r\n");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].Folder, L"C:\\App");
  EXPECT_EQ(folders[0].Files, (std::vector<std::wstring>{L"C:\\App\\a.txt", L"C:\\App\\c.txt"}));
  EXPECT_EQ(folders[1].Folder, L"C:\\App\\sub");
  EXPECT_EQ(folders[1].Files, (std::vector<std::wstring>{L"C:\\App\\sub\\b.exe"}));
  // A text of only blanks and line breaks yields no groups at all.
  EXPECT_TRUE(GroupUnknownFiles(L" \r\n").empty());
}

TEST(UnknownFiles, DeletedWithTheFoldersTheyLeaveEmpty) {
  test::TestFolder root;
  const std::wstring app = root / L"App";
  Touch(app + L"\\a\\b\\x.txt");
  Touch(app + L"\\a\\keep.txt");
  Touch(app + L"\\c\\y.txt");
  // gone.txt is never created, and the empty result shows that a file already missing is not
  // reported.
  std::wstring list = app + L"\\a\\b\\x.txt\r\n" + app + L"\\c\\y.txt\r\n" + app + L"\\gone.txt\r\n";
  EXPECT_EQ(DeleteUnknownFiles(list, app), L"");
  EXPECT_FALSE(fs::exists(fs::path(app + L"\\a\\b")));
  EXPECT_TRUE(fs::exists(fs::path(app + L"\\a\\keep.txt"))) << "the climb stops at a folder that holds something";
  EXPECT_FALSE(fs::exists(fs::path(app + L"\\c")));
  EXPECT_TRUE(fs::exists(fs::path(root.Path())));

  // With a removed, App holds only z.txt. The installation folder is then passed with a trailing
  // backslash, and it is still recognised as the top of the climb.
  fs::remove_all(fs::path(app + L"\\a"));
  Touch(app + L"\\z.txt");
  EXPECT_EQ(DeleteUnknownFiles(app + L"\\z.txt", app + L"\\"), L"");
  EXPECT_FALSE(fs::exists(fs::path(app))) << "the emptied installation folder goes too";
  EXPECT_TRUE(fs::exists(fs::path(root.Path()))) << "the empty folder above it was never the product's";

  // Without an installation folder (or outside it) only the file's own folder may go.
  Touch(app + L"\\d\\w.txt");
  EXPECT_EQ(DeleteUnknownFiles(app + L"\\d\\w.txt", L""), L"");
  EXPECT_FALSE(fs::exists(fs::path(app + L"\\d")));
  EXPECT_TRUE(fs::exists(fs::path(app)));
}

TEST(UnknownFiles, AFileThatCannotBeDeletedIsReportedAndTheOthersStillGo) {
  test::TestFolder root;
  const std::wstring held = root / L"App\\held.txt", other = root / L"App\\other.txt";
  Touch(held);
  Touch(other);
  // Share mode 0 denies every other open, so deleting held.txt fails while this handle lives. The
  // handle is closed only after DeleteUnknownFiles returns.
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::wstring errors = DeleteUnknownFiles(held + L"\r\n" + other, root.Path());
  CloseHandle(handle);
  EXPECT_EQ(errors.rfind(L"Failed to delete the file: \"\\\\?\\" + held + L"\" An error has occurred:\"", 0), 0u)
      << errors;
  EXPECT_EQ(errors.find(L"Failed to delete the directory"), std::wstring::npos) << "a folder that still holds a file stays";
  // The failure on held.txt does not stop the next file in the list.
  EXPECT_FALSE(fs::exists(fs::path(other)));
  EXPECT_TRUE(fs::exists(fs::path(held)));
}

}  // namespace
}  // namespace ferry
