/*
 * Feeds a table of trust-check result codes to ClassifyTrustResult and checks that each code maps
 * to its expected signature status and user-facing reason, where a passing code has an empty
 * reason and the last row expects a reason that quotes the code itself.
 */
#include <gtest/gtest.h>

#include "platform/trust.h"

using namespace ferry::platform;

// The trust check's codes as the setup reads them: passes, has nothing to check, or refuses with a reason.
TEST(Trust, ResultCodesClassified) {
  struct Case {
    uint32_t code;
    TSignatureStatus status;
    const wchar_t* reason;
  } cases[] = {
      {0, TSignatureStatus::sgValid, L""},
      {0x800B0100, TSignatureStatus::sgMissing, L"The file carries no digital signature."},
      {0x800B0003, TSignatureStatus::sgMissing, L"The file carries no digital signature."},
      {0x80096010, TSignatureStatus::sgInvalid, L"The file was changed after it was signed."},
      {0x800B0101, TSignatureStatus::sgInvalid, L"The signer's certificate has expired or is not yet valid."},
      {0x800B0109, TSignatureStatus::sgInvalid,
       L"The signer's certificate does not lead to a root certificate this computer trusts."},
      {0x800B010C, TSignatureStatus::sgInvalid, L"The signer's certificate has been revoked or is distrusted on this computer."},
      {0x80070002, TSignatureStatus::sgInvalid, L"The signature is damaged or cannot be verified (error 0x80070002)."},
  };
  for (const Case& c : cases) {
    TSignatureCheck check = ClassifyTrustResult(c.code);
    // Streaming the code in hex names the failing row in the test output, since the loop gives its
    // cases no other label.
    EXPECT_EQ(check.Status, c.status) << std::hex << c.code;
    EXPECT_EQ(check.Reason, c.reason) << std::hex << c.code;
  }
}
