/*
 * Checks the platform's system queries against the running test_platform executable, and checks
 * that a raised OS error starts with the caller's text.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/os_error.h"
#include "platform/system.h"

using namespace ferry;

TEST(System, VersionAndArguments) {
  EXPECT_TRUE(platform::IsOsVersionAtLeast(6, 1));
  EXPECT_FALSE(platform::IsOsVersionAtLeast(99, 0));
  auto args = platform::CommandLineArguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find(L"test_platform"), std::wstring::npos);
  EXPECT_NE(platform::ModulePath().find(L"test_platform.exe"), std::wstring::npos);
  EXPECT_FALSE(platform::FullComputerName().empty());
}

TEST(System, OsErrorsCarryTheSystemText) {
  try {
    platform::RaiseOsError(2, L"Cannot open \"x\"");
    FAIL();
  } catch (const Error& e) {
    // rfind at position 0 tests for a prefix; the size check below then requires the system's text
    // after the colon and CRLF.
    EXPECT_EQ(e.Message().rfind(L"Cannot open \"x\":\r\n", 0), 0u) << e.what();
    EXPECT_GT(e.Message().size(), std::wstring(L"Cannot open \"x\":\r\n").size());
  }
}
