/*
 * Tests removing files that are still open. RemoveLockedScriptLines builds a batch script that
 * retries until each delete succeeds. BatchQuote quotes paths for cmd or refuses them,
 * RemovableFolderOf never yields a root, and ScriptFileName names the script. The LockedFilesRun
 * fixture then runs RemoveLocked on real files that proc_helper keeps open in its hold mode. Those
 * tests check deletion, whole-folder removal, hostile and non-ASCII names, and cleanup of the
 * script's own folder without a restart entry. A last test reads the access list of the private
 * script folder.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/locked_files.h"
#include "platform/process.h"
#include "proc_test_support.h"

using namespace ferry;
using namespace ferry::platform;
namespace fs = std::filesystem;

// The script's folder goes with a helper that outlives the script: no restart is needed for it.
static std::wstring SelfDelete(const std::wstring& folder) {
  // This is the text that ends the script's last line. The leading & chains it after the script's
  // own del, and start /b launches a detached cmd. That cmd tries up to 30 times, pausing with
  // ping between tries, to remove the folder with rd. rd succeeds only once the folder is empty.
  // The doubled %% is needed because the text runs inside a batch file, where %%i is the loop
  // variable.
  return L"&start \"\" /b \"%SystemRoot%\\System32\\cmd.exe\" /d /c \"for /l %%i in (1,1,30) do @if exist \"" +
         folder + L"\" (\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul & rd /q \"" + folder +
         L"\" 2>nul )\"";
}

TEST(LockedFiles, ScriptWithoutFolder) {
  // Without a folder, "del … ||goto loop" retries while del fails, and a final existence check
  // repeats the loop. The script deletes itself last.
  auto lines = RemoveLockedScriptLines(L"C:\\p\\a.dll", false, L"", L"C:\\s\\a.bat", L"C:\\s");
  EXPECT_EQ(lines, (std::vector<std::wstring>{L":loop", L"if exist \"C:\\p\\a.dll\" del /q \"C:\\p\\a.dll\"||goto loop",
                                              L"if exist \"C:\\p\\a.dll\" goto loop",
                                              L"del /q \"C:\\s\\a.bat\"" + SelfDelete(L"C:\\s")}));
}

TEST(LockedFiles, ScriptWithFolder) {
  // With a folder, the loop for the file comes first. Then the folder's contents are deleted and
  // RD /s runs, repeating until the folder is gone.
  auto lines = RemoveLockedScriptLines(L"C:\\p\\a.dll", true, L"C:\\p", L"C:\\s\\p.bat", L"C:\\s");
  EXPECT_EQ(lines, (std::vector<std::wstring>{L":loop", L"del /q \"C:\\p\\a.dll\"", L"if exist \"C:\\p\\a.dll\" goto loop",
                                              L":loopdir", L"del /q \"C:\\p\\*.*\"", L"RD /s /q \"C:\\p\"",
                                              L"if exist \"C:\\p\" goto loopdir",
                                              L"del /q \"C:\\s\\p.bat\"" + SelfDelete(L"C:\\s")}));
}

// Cmd expands % even inside quotes, so each % is doubled: "C:\%PATH%.dll" becomes
// "C:\%%PATH%%.dll". The characters &, ^, | and ! are expected unchanged within the quotes.
TEST(LockedFiles, NamesCannotInjectCommands) {
  struct Case {
    const wchar_t* path;
    const wchar_t* quoted;
  } cases[] = {
      {L"C:\\a&calc.dll", L"\"C:\\a&calc.dll\""},
      {L"C:\\%PATH%.dll", L"\"C:\\%%PATH%%.dll\""},
      {L"C:\\a^b|c.dll", L"\"C:\\a^b|c.dll\""},
      {L"C:\\100%", L"\"C:\\100%%\""},
      {L"C:\\a!b!.dll", L"\"C:\\a!b!.dll\""},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchQuote(c.path), c.quoted) << c.path;
  // An embedded quote, a line break or a control character cannot be written into the script, so
  // each must throw with that message.
  for (const wchar_t* bad : {L"C:\\a\" & calc & \".dll", L"C:\\a\r\ncalc", L"C:\\a\x1b"}) {
    try {
      BatchQuote(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_NE(e.Message().find(L"cannot be written into a batch script"), std::wstring::npos);
    }
  }
}

// The result is the parent folder. Throws are expected where the parent would be a drive root or
// share root, where the path is relative or drive-relative, or where it has an empty component
// ("C:\\a.dll").
TEST(LockedFiles, FolderRemovalNeverReachesARoot) {
  EXPECT_EQ(RemovableFolderOf(L"C:\\p\\a.dll"), L"C:\\p");
  EXPECT_EQ(RemovableFolderOf(L"\\\\server\\share\\p\\a.dll"), L"\\\\server\\share\\p");
  for (const wchar_t* bad : {L"C:\\a.dll", L"a.dll", L"p\\a.dll", L"C:a.dll", L"\\\\server\\share\\a.dll", L"C:\\\\a.dll"})
    EXPECT_THROW(RemovableFolderOf(bad), Error) << bad;
}

// The script name is the last component with its extension replaced by ".bat", and characters such
// as &, % and blank become "_". For example, "x&%y z.tar.gz" gives "x__y_z.tar.bat". A name that
// starts with a dot, such as ".hidden", is kept whole.
TEST(LockedFiles, ScriptNames) {
  EXPECT_EQ(ScriptFileName(L"C:\\p\\a.dll"), L"a.bat");
  EXPECT_EQ(ScriptFileName(L"C:\\p"), L"p.bat");
  EXPECT_EQ(ScriptFileName(L"C:\\p\\x&%y z.tar.gz"), L"x__y_z.tar.bat");
  EXPECT_EQ(ScriptFileName(L"C:\\p\\.hidden"), L".hidden.bat");
}

namespace {

class LockedFilesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: a removal script of an earlier test may still be finishing in its own folder.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets its own folder, named after the test. remove_all takes an error_code, so
    // leftovers that cannot be removed yet do not fail SetUp.
    root_ = fs::path(ferry::test::TestFolder()) / (std::string("locked-") + info->name());
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::create_directories(root_ / L"p");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path Make(const fs::path& relative) {
    fs::path path = root_ / relative;
    std::ofstream{path} << "data";
    return path;
  }
  // The file stays held by a helper process for a while, as a file of a running program would.
  uint32_t Hold(const fs::path& path, int ms) {
    // proc_helper opens the file without sharing for ms milliseconds. The 300 ms sleep gives it
    // time to open the file before the test deletes, so RemoveLocked really meets a held file.
    uint32_t id = Exec(ferry::test::Helper(L"proc_helper"), L"hold \"" + path.wstring() + L"\" " + std::to_wstring(ms),
                       false, false, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return id;
  }
  static bool Gone(const fs::path& path) {
    // Removal runs later in the background script, so this polls every 100 ms, 150 times, for
    // about 15 seconds before giving up.
    for (int i = 0; i < 150; ++i) {
      if (!fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  fs::path root_;
};

}  // namespace

TEST_F(LockedFilesRun, FileIsDeletedOnceReleased) {
  fs::path file = Make(L"p\\a.dll");
  fs::path other = Make(L"p\\b.dll");
  uint32_t holder = Hold(file, 1500);
  // RemoveLocked returns while the holder still keeps the file. The file must disappear only after
  // release, and its neighbour b.dll must stay. Waiting for the holder lets it end before
  // TearDown.
  RemoveLocked(file.wstring(), false);
  EXPECT_TRUE(fs::exists(file)) << "still held";
  EXPECT_TRUE(Gone(file));
  EXPECT_TRUE(fs::exists(other));
  WaitForProcess(holder, 10000);
}

// The script removes itself and its folder once it has ended, and nothing waits for a restart: deployment
// tools take an entry among the pending file operations for a reboot the machine needs.
TEST_F(LockedFilesRun, ScriptFolderGoesWithoutARestartEntry) {
  fs::path file = Make(L"p\\selfdelete-" + std::to_wstring(GetCurrentProcessId()) + L".dll");
  uint32_t holder = Hold(file, 1500);
  EXPECT_FALSE(RemoveLocked(file.wstring(), false));
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring script = ScriptFileName(file.wstring());
  fs::path scriptFolder;
  std::error_code ec;
  // The script is looked up in the Temp folder under the system Windows directory, in a subfolder
  // whose name starts with "Ferry".
  for (fs::directory_iterator it(fs::path(windows) / L"Temp", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().wstring().starts_with(L"Ferry") && fs::exists(it->path() / script))
      scriptFolder = it->path();
  ASSERT_FALSE(scriptFolder.empty()) << "the script waits for the held file in a folder of its own";
  EXPECT_TRUE(Gone(file));
  EXPECT_TRUE(Gone(scriptFolder)) << scriptFolder.string();
  HKEY key = nullptr;
  std::wstring pending;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      pending.resize(size / sizeof(wchar_t));
      RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(pending.data()),
                       &size);
    }
    RegCloseKey(key);
  }
  // The pending-operations value is read as raw wide characters and searched without regard to
  // case. It must not mention the script folder. If the key or the value is absent, pending stays
  // empty and the check passes.
  EXPECT_EQ(LowerCase(pending).find(LowerCase(scriptFolder.filename().wstring())), std::wstring::npos);
  WaitForProcess(holder, 10000);
}

TEST_F(LockedFilesRun, FolderIsRemovedCompletely) {
  fs::path file = Make(L"p\\a.dll");
  Make(L"p\\b.txt");
  fs::create_directories(root_ / L"p\\sub");
  Make(L"p\\sub\\c.txt");
  fs::path sibling = Make(L"keep.txt");
  uint32_t holder = Hold(file, 1000);
  // With the folder flag, the whole folder goes, including the subfolder and the unheld files,
  // while keep.txt next to it survives.
  RemoveLocked(file.wstring(), true);
  EXPECT_TRUE(Gone(root_ / L"p"));
  EXPECT_TRUE(fs::exists(sibling));
  WaitForProcess(holder, 10000);
}

TEST_F(LockedFilesRun, HostileNamesOnlyDeleteThemselves) {
  // Run from a known folder, so that an injected command would leave its trace there.
  fs::create_directories(root_ / L"cwd");
  fs::path previous = fs::current_path();
  fs::current_path(root_ / L"cwd");
  const wchar_t* names[] = {L"x&mkdir injected&.dll", L"%PATH%^&mkdir injected2.dll", L"a!b!c.dll", L"100%.dll"};
  std::vector<fs::path> files;
  for (const wchar_t* name : names) files.push_back(Make(fs::path(L"p") / name));
  // PATH.dll differs from a hostile name only by its % signs and must not be deleted with it.
  fs::path bystander = Make(L"p\\PATH.dll");
  for (const auto& file : files) RemoveLocked(file.wstring(), false);
  for (const auto& file : files) EXPECT_TRUE(Gone(file)) << file.string();
  // The previous folder is restored before the checks, so a failed expectation does not leave the
  // process in a folder that TearDown removes.
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(bystander));
  std::string left;
  for (const auto& entry : fs::directory_iterator(root_ / L"cwd")) left += " " + entry.path().filename().string();
  EXPECT_EQ(left, "") << "no command from a name ran";
}

TEST_F(LockedFilesRun, NonAsciiNames) {
  fs::path file = Make(L"p\\\u00e4rger-\u4e2d.dll");
  // The lookalike differs only in the last non-ASCII character. The script must carry the exact
  // name, or it could match or miss the wrong file.
  fs::path lookalike = Make(L"p\\\u00e4rger-_.dll");
  RemoveLocked(file.wstring(), false);
  EXPECT_TRUE(Gone(file));
  EXPECT_TRUE(fs::exists(lookalike));
}

TEST_F(LockedFilesRun, RootFolderIsRefused) {
  // A file directly in a drive root cannot have its folder removed, so RemoveLocked must throw.
  EXPECT_THROW(RemoveLocked(L"C:\\a.dll", true), Error);
}

TEST(LockedFilesSecurity, ScriptFolderAdmitsOnlyAdministratorsSystemAndOwner) {
  // The folder's access list is turned into SDDL text. Both buffers are freed with LocalFree, and
  // the folder is removed before any expectation. Entries for Everyone (WD), Builtin Users (BU),
  // Authenticated Users (AU), Interactive (IU) and Creator Owner (CO) must be absent, and one for
  // SYSTEM (SY) must be present.
  fs::path folder = CreatePrivateFolder();
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            ERROR_SUCCESS);
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                   &text, nullptr));
  std::wstring sddl = text;
  LocalFree(text);
  LocalFree(sd);
  fs::remove(folder);
  // Wine keeps a folder's access list only as far as Unix permission bits can hold it (the protected flag
  // and the administrators' entry are lost), so only what those bits can express is checked.
  for (const wchar_t* other : {L";WD)", L";BU)", L";AU)", L";IU)", L";CO)"})
    EXPECT_EQ(sddl.find(other), std::wstring::npos) << ToUtf8(sddl);
  EXPECT_NE(sddl.find(L";SY)"), std::wstring::npos) << ToUtf8(sddl);
}
