/*
 * Checks QuoteArgument and BuildCommandLine in two ways: each output must match an expected
 * string, and it must also survive a round trip through the system's CommandLineToArgvW parser. A
 * quoting rule therefore passes only if Windows reads back exactly the original argument.
 * BuildCommandLine must also refuse a program path that contains a quote, and its error has to
 * name that path.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "foundation/errors.h"
#include "platform/command_line.h"

using namespace ferry;
using namespace ferry::platform;

namespace {
// What the system's own parser makes of a command line, program first.
std::vector<std::wstring> Parse(const std::wstring& line) {
  int count = 0;
  // CommandLineToArgvW returns one block that holds every string. The strings are copied into the
  // vector first, because the block is released with LocalFree right after.
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  return args;
}
}  // namespace

// Backslashes are doubled only where a quote follows them. For example, "C:\Program Files\" gets
// its trailing backslash doubled before the closing quote. "C:\no\space\" has no blank, so it
// stays unquoted and keeps its single backslash. The characters &|<>^%! also stay bare, because
// only the program's parser reads this line, not a shell.
TEST(CommandLine, QuotingTable) {
  struct Case {
    const wchar_t* argument;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"C:\\no\\space\\", L"C:\\no\\space\\"},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"back\\\\ slash", L"\"back\\\\ slash\""},
      {L"&|<>^%!", L"&|<>^%!"},
      {L"\"", L"\"\\\"\""},
      {L"-Log=C:\\", L"-Log=C:\\"},
      {L"-Log=C:\\Run logs\\", L"\"-Log=C:\\Run logs\\\\\""},
      {L"\\\\server\\share\\ x\\\\", L"\"\\\\server\\share\\ x\\\\\\\\\""},
      {L"100% %TEMP% sure", L"\"100% %TEMP% sure\""},
      {L"\u0416\u0443\u0440\u043d\u0430\u043b \u65e5\u672c\\", L"\"\u0416\u0443\u0440\u043d\u0430\u043b \u65e5\u672c\\\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
    // The system's parser must give back exactly the argument.
    auto args = Parse(L"\"C:\\p.exe\" " + QuoteArgument(c.argument) + L" end");
    ASSERT_EQ(args.size(), 3u) << c.argument;
    EXPECT_EQ(args[1], c.argument);
    EXPECT_EQ(args[2], L"end");
  }
}

TEST(CommandLine, ProgramAndArguments) {
  std::wstring line = BuildCommandLine(L"C:\\Program Files\\App\\app.exe", {L"/x", L"a b", L""});
  EXPECT_EQ(line, L"\"C:\\Program Files\\App\\app.exe\" /x \"a b\" \"\"");
  auto args = Parse(line);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], L"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(args[2], L"a b");
  EXPECT_EQ(args[3], L"");
  try {
    // A quote inside the program path would end the program name early, and the rest (" /c calc")
    // would become arguments. BuildCommandLine must throw an Error whose message contains the
    // whole path.
    BuildCommandLine(L"C:\\evil\" /c calc", {});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find(L"C:\\evil\" /c calc"), std::wstring::npos);
  }
}
