// The text of the help mode: parameters in their order, the password entry only for encrypted packages,
// the package's options after them.
#include <gtest/gtest.h>

#include "installer/help_text.h"

namespace ferry {
namespace {

// Checks the head and the tail of the text exactly; the parameters between them are checked only
// by the order in which they are found.
TEST(HelpText, ParametersInOrderWithIndentedDescriptions) {
  std::wstring text = HelpText(false, L"");
  const std::wstring start =
      L"Parameters:\r\n\r\n"
      L"  -Install\r\n"
      L"      Commands the installation program to run in interactive (GUI) mode.\r\n\r\n"
      L"  -UnInstall\r\n";
  EXPECT_EQ(text.substr(0, start.size()), start);
  const std::wstring end =
      L"  -ExternalData=\"DataPath\"\r\n"
      L"      Installs the product by using the specified external installation package.\r\n\r\n"
      L"  -CleanUp\r\n"
      L"      The product registration and main program directory in the default location are removed\r\n"
      L"      from the computer.\r\n\r\n"
      L"  -GiveLogs\r\n"
      L"      Shows only the page that saves the installation logs into one archive for the Support Team.\r\n\r\n"
      L"  -DebugMessages\r\n"
      L"      Also sends every line of the installation log to the debugger output.\r\n\r\n"
      L"  -Language=Tag\r\n"
      L"      Shows the wizard in this language (a tag such as de or ja-JP) when the setup has it.\r\n\r\n"
      L"  -?\r\n"
      L"      Shows this help.";
  // Guards substr, which throws out_of_range when the position lies past the end of the text.
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << "nothing follows without the package's options";
  // A missing entry gives npos, which is larger than any position, so a missing one of these four
  // fails one of the comparisons below.
  size_t install = text.find(L"-Install\r\n"), silent = text.find(L"-SilentUnInstall"),
         path = text.find(L"-InstallPath=\"ApplicationPath\""), log = text.find(L"-Log[=\"LogFolderPath\"]");
  EXPECT_LT(install, silent);
  EXPECT_LT(silent, path);
  EXPECT_LT(path, log);
  // The searched text includes the blank line before the entry and the start of its description,
  // so the layout is fixed too.
  EXPECT_GT(text.find(L"\r\n\r\n  -RebootExitCode[=Code]\r\n      A silent run that succeeded"), log);
}

TEST(HelpText, PasswordEntryOnlyForEncryptedPackages) {
  // Without encryption the word appears nowhere, not even inside another entry.
  EXPECT_EQ(HelpText(false, L"").find(L"SetupPassword"), std::wstring::npos);
  std::wstring text = HelpText(true, L"");
  size_t at = text.find(L"\r\n\r\n  -SetupPassword=\"Password\"\r\n      Password for encryption of this installation.");
  ASSERT_NE(at, std::wstring::npos);
  // The password entry stands between the -Log entry and -ExternalData.
  EXPECT_LT(text.find(L"-Log["), at);
  EXPECT_GT(text.find(L"-ExternalData"), at);
}

TEST(HelpText, PackageOptionsFollowUnderTheirHeading) {
  std::wstring text = HelpText(false, L"  -Port=N\r\n      The service's port.");
  // The options come after the last parameter, one blank line and their own heading, copied as
  // passed.
  const std::wstring tail = L"Shows this help.\r\n\r\nOptions:\r\n\r\n  -Port=N\r\n      The service's port.";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace ferry
