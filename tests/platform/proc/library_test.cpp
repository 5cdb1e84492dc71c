/*
 * Tests TtlLibrary, where Create gives a library object whose GetProc finds entry points. Failures
 * surface as Error when the chained calls run. The messages differ for a missing file, a file that
 * is not a library, and a missing entry. Where the message ends with appended system error text
 * after "\r\n", only the prefix is compared, using rfind(…, 0) == 0.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/library.h"
#include "proc_test_support.h"

using namespace ferry;
using namespace ferry::platform;

TEST(Library, LoadsOnFirstUseAndFindsEntries) {
  auto library = TtlLibrary::Create(L"C:\\windows\\system32\\kernel32.dll");
  EXPECT_NE(library->GetProc("GetTickCount"), nullptr);
  try {
    library->GetProc("NoSuchEntry");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message().rfind(L"Failed to get the address of \"NoSuchEntry\":\r\n", 0), 0u) << e.what();
  }
}

TEST(Library, MissingAndBrokenFiles) {
  const std::wstring missing = ferry::test::TestFolder() + L"\\missing.dll";
  try {
    TtlLibrary::Create(missing)->GetProc("x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Library \"" + missing + L"\" not found");
  }
  // A file that exists but is no library.
  const std::wstring notDll = ferry::test::TestFolder() + L"\\CTestTestfile.cmake";
  try {
    TtlLibrary::Create(notDll)->GetProc("x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message().rfind(L"Failed to load the library: \"" + notDll + L"\":\r\n", 0), 0u) << e.what();
  }
}
