// The file-type kind with the real registry and shell: the program a registered extension opens, the
// association that the undo log gives back, and extensions that cannot be registered.
#include <windows.h>
#include <shellapi.h>

#include "file_test_support.h"
#include "operations_test_support.h"
#include "platform/system.h"

namespace ferry {
namespace {

using namespace ferry::test;
using Texts = std::vector<std::wstring>;

// The registry root that every key below is built on; HKCR keys are read and written through the
// same platform calls as HKCU keys.
const std::wstring HKCR = L"HKEY_CLASSES_ROOT\\";
const std::wstring Ext = L"ferryopen";
const std::wstring Previous = L"FerryTest.Previous";
// The ProgId the tests expect the kind to write; it carries the Product and Major values that
// SetUp stores in the root, and the extension.
const std::wstring ProgId = L"FerryEditor.FileExtension.ferryopen.5";
const std::wstring UserKey = L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.ferryopen";

// The folder of the running test program, cut at the last backslash or slash; open_args.exe and
// the open_args.txt it writes are expected there.
std::wstring TestFolder() {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/"));
}

class FileTypeOperation : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    Clean();
    root->SetValue(L"Product", Variant(L"FerryEditor"));
    root->SetValue(L"Major", Variant(L"5"));
  }
  void TearDown() override {
    Clean();
    FileOperationTest::TearDown();
  }
  // Runs in both SetUp and TearDown, so keys left by an aborted run cannot change the next test's
  // starting state; the last key is the one the rollback test writes through a Registry operation.
  static void Clean() {
    for (const auto& key : {HKCR + L"." + Ext, HKCR + Previous, HKCR + ProgId, UserKey, std::wstring(L"HKEY_CURRENT_USER\\Software\\FerryFileTypeTest")})
      platform::RemoveRegistry(key, L"");
  }
  // The four keys a FileType operation can touch, merged into one export so that the state before
  // playing can be compared with the state after the undo.
  static TRegistryExport Everything() {
    TRegistryExport all;
    for (const auto& key : {HKCR + L"." + Ext, HKCR + Previous, HKCR + ProgId, UserKey})
      all.merge(ExportKey(key));
    return all;
  }
  // Opens the file the way Explorer does; answers the arguments the program received.
  static Texts Open(const std::wstring& file) {
    // Deleted first so that a file left by an earlier open is never read; if the program does not
    // run, ReadFile gives an empty string.
    const std::wstring out = TestFolder() + L"\\open_args.txt";
    DeleteFileW(out.c_str());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Needed for ShellExecuteExW to hand back the process handle that is waited on and then
    // closed.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || !info.hProcess) return {L"<not started>"};
    // The wait result is not checked; a program still running after 20 seconds just leaves
    // whatever it wrote so far.
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
    return Split(FromUtf8(ReadFile(out)), L"\n");
  }

  TTestFolder docs{L"docs"};
};

TEST_F(FileTypeOperation, TheShellOpensTheFileWithTheProgramAndTheUndoLogGivesTheExtensionBack) {
  // A prior association, with its own open command, that the operation takes over and the undo
  // must give back.
  platform::WriteRegistry(HKCR + L"." + Ext, L"", Previous);
  platform::WriteRegistry(HKCR + Previous + L"\\shell\\open\\command", L"", L"\"C:\\windows\\notepad.exe\" \"%1\"");
  const TRegistryExport before = Everything();
  const std::wstring program = TestFolder() + L"\\open_args.exe";

  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(Build({L"FileType: {Extension: " + Q(Ext) + L" Caption: \"Ferry document\" Target: " + Q(program) +
                        L" AppPriority: \"Beta;FerryEditor\"}"}),
                 undo),
            sWork);
  EXPECT_EQ(Errors(), Texts{});
  EXPECT_EQ(platform::ReadRegistry(HKCR + L"." + Ext, L"", L""), ProgId);
  EXPECT_EQ(platform::ReadRegistry(HKCR + ProgId + L"\\Shell\\Open\\Command", L"", L""),
            L"\"" + program + L"\" \"%1\"");

  // Blanks in both the folder and the file name check that the command quotes %1: the program must
  // receive the whole path as its single argument.
  const std::wstring file = docs / L"with blanks\\my letter.ferryopen";
  WriteFile(file, "Dear reader");
  EXPECT_EQ(Open(file), Texts{file});

  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_EQ(Errors(), Texts{});
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(platform::ReadRegistry(HKCR + L"." + Ext, L"", L""), Previous);
}

TEST_F(FileTypeOperation, AHigherRankedOwnerKeepsTheExtensionAndTheProductLeavesNoTrace) {
  // The current owner's command runs beta.exe, and "Beta" ranks ahead of "FerryEditor" in
  // AppPriority below.
  platform::WriteRegistry(HKCR + L"." + Ext, L"", Previous);
  platform::WriteRegistry(HKCR + Previous + L"\\shell\\open\\command", L"", L"\"C:\\Apps\\Beta\\beta.exe\" \"%1\"");
  const TRegistryExport before = Everything();

  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(Build({L"FileType: {Extension: \".ferryopen\" Caption: \"doc\" Target: \"C:\\\\x.exe\" "
                        L"AppPriority: \"Beta;FerryEditor\"}"}),
                 undo),
            sWork);
  // The default value stays with the earlier owner; the product only adds its ProgId to
  // OpenWithProgids.
  EXPECT_EQ(platform::ReadRegistry(HKCR + L"." + Ext, L"", L""), Previous);
  EXPECT_TRUE(platform::RegistryExists(HKCR + L"." + Ext + L"\\OpenWithProgids", ProgId));
  // The extension is given with a leading dot but recorded without it.
  EXPECT_EQ(UndoTexts(controller),
            Texts{L"FileType : { Action: \"UnInstall\" Caption : \"doc\" Extension : \"ferryopen\"}"});
  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_EQ(Everything(), before);
}

TEST_F(FileTypeOperation, AnExtensionWindowsRefusesFailsAtBuildOrRunTimeAndRollsBack) {
  // An extension with a slash, or none at all, is refused while building, before anything runs.
  EXPECT_THROW(Build({L"FileType: {Extension: \"a/b\" Caption: \"doc\" Target: \"x.exe\"}"}), Error);
  EXPECT_THROW(Build({L"FileType: {Caption: \"doc\" Target: \"x.exe\"}"}), Error);

  // The value is known only when the scenario runs.
  ItlStreamPtr scenario = Build({L"Registry: {Path: " + Q(L"HKEY_CURRENT_USER\\Software\\FerryFileTypeTest") + L" Name: \"v\" "
                        L"Type: \"String\" Value: \"x\"}",
                                 L"FileType: {Extension: \"$$(Ext)\" Caption: \"doc\" Target: \"x.exe\"}"});
  // Set only after Build, so the bad extension can be seen first when the scenario runs, after the
  // Registry operation has already written its key.
  root->SetValue(L"Ext", Variant(L"bad ext"));
  ItlStreamPtr undo = TtlStream::Create();
  EXPECT_EQ(Play(scenario, undo), sCancel);
  EXPECT_EQ(Errors(), Texts{L"The file extension \"bad ext\" cannot be registered: Windows does not allow the "
                            L"character ' ' in an extension."});
  controller.Errors.clear();
  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_FALSE(platform::RegistryExists(L"HKEY_CURRENT_USER\\Software\\FerryFileTypeTest", L""));
  // Nothing of the FileType operation is left, and the undo also removed the key of the Registry
  // operation that ran before the failure.
  EXPECT_EQ(Everything(), TRegistryExport{});
}

}  // namespace
}  // namespace ferry
