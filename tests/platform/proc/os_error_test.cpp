/*
 * Checks how operating-system error codes become exception messages. The system text for a code is
 * trimmed of line breaks and leading blanks, and a caller's message is joined to it with ":\r\n".
 * Code 0 stands for the thread's last error, and the Check helpers pass successful values through.
 */
#include <gtest/gtest.h>

#include "support/message_of.h"
#include <windows.h>

#include <functional>

#include "foundation/errors.h"
#include "platform/os_error.h"

using namespace ferry;
using namespace ferry::platform;

namespace {
using ferry::test::MessageOf;
}  // namespace

TEST(OsError, MessageAndSystemText) {
  const std::wstring text = SystemErrorText(5);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), L'\n');
  EXPECT_NE(text.front(), L' ');
  EXPECT_EQ(MessageOf([] { RaiseOsError(5, L"Cannot write"); }), L"Cannot write:\r\n" + text);
  EXPECT_EQ(MessageOf([] { RaiseOsError(5); }), text);
}

TEST(OsError, CodeZeroIsTheLastError) {
  const std::wstring text = SystemErrorText(2);
  // A failed lookup leaves "file not found" as the thread's last error.
  SetLastError(2);
  EXPECT_EQ(MessageOf([] { RaiseOsError(0, L"x"); }), L"x:\r\n" + text);
}

TEST(OsError, Checks) {
  // A zero code raises nothing, so MessageOf gives its no-error marker; any other code is
  // formatted into the %d of the text.
  EXPECT_EQ(MessageOf([] { CheckError(0, L"code %d"); }), ferry::test::c_NoError);
  EXPECT_EQ(MessageOf([] { CheckError(87, L"Failed with code %d"); }), L"Failed with code 87");
  EXPECT_EQ(Check(42, L"unused"), 42);
  EXPECT_TRUE(Check(true, L"unused"));
  EXPECT_EQ(MessageOf([] { Check(false, L"Just this"); }), L"Just this");
  // The last error is set again before each Check because the calls in between may overwrite it.
  SetLastError(5);
  EXPECT_EQ(MessageOf([] { Check(false, L""); }), SystemErrorText(5));
  SetLastError(5);
  EXPECT_EQ(MessageOf([] { Check(static_cast<void*>(nullptr), L"Open"); }), L"Open:\r\n" + SystemErrorText(5));
}
