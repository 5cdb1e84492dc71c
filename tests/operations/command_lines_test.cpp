// Command lines the setup writes for the system to start later, read back the way the system reads
// them: the logon's continuation of an installation after a reboot.
#include <windows.h>
#include <shellapi.h>

#include "engine/reboot_entry.h"
#include "foundation/variables.h"
#include "operations_test_support.h"

namespace ferry::test {
namespace {

std::vector<std::wstring> ParseCommandLine(const std::wstring& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  return args;
}

// Folder and file names that break a command line written by hand: a drive root's trailing backslash
// before the closing quotation mark, blanks, quotation marks, percent signs, letters beyond ASCII.
const std::vector<std::wstring> c_AwkwardValues = {
    L"C:\\",
    L"C:\\Logs\\",
    L"C:\\Run logs\\",
    L"\\\\server\\share\\",
    L"C:\\100% sure\\%TEMP%",
    L"C:\\say \"hi\"\\",
    L"C:\\\u0416\u0443\u0440\u043d\u0430\u043b \u65e5\u672c\\",
    L"C:\\trailing\\\\",
    L"",
};

TEST(CommandLines, TheContinuationAfterARebootReadsBackAsWritten) {
  RegisterRealKinds();
  std::vector<std::wstring> written;
  SetRegistryStrWriter([&](const std::wstring&, const std::wstring&, const std::wstring& value) {
    written.push_back(value);
  });
  const std::wstring setupFile = L"C:\\Windows\\Installer\\{ID}\\Setup 100% \u65e5\u672c\\Setup_PL.exe";
  for (const std::wstring& log : c_AwkwardValues) {
    SCOPED_TRACE(ToUtf8(log));
    written.clear();
    auto root = NewRoot();
    root->SetValue(L"LogPath", Variant(log));
    root->SetValue(L"ProductID", Variant(L"{ID}"));
    root->SetValue(L"SetupFile", Variant(setupFile));
    TFakeController controller;
    ItlStreamPtr data = Compile(L"Reboot : {}", root);
    Play(root, data, nullptr, true, &controller);
    ASSERT_EQ(written.size(), 1u);
    std::vector<std::wstring> args = ParseCommandLine(written[0]);
    ASSERT_EQ(args.size(), 3u) << ToUtf8(written[0]);
    EXPECT_EQ(args[0], setupFile);
    EXPECT_EQ(args[1], L"-Log=" + log);
    EXPECT_EQ(args[2], L"-Continue=" + std::to_wstring(data->Get_Size()));
    // The continued run takes the log folder from its command line.
    TtlVariables cmd;
    cmd.LoadFromArguments({args.begin() + 1, args.end()});
    EXPECT_EQ(cmd.GetText(L"Log"), log);
  }
  SetRegistryStrWriter({});
  ReleaseOperations();
}

}  // namespace
}  // namespace ferry::test
