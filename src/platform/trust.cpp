/*
 * Turns a trust-provider result code into a signature status and a reason a user can act on. It
 * makes no system calls, so the same decision builds and can be tested on every platform. Zero
 * means valid. The three codes for an absent signature, an unknown subject form or an unknown
 * provider mean missing. Every other code means invalid, with a specific sentence for the known
 * digest and certificate failures and a generic sentence carrying the code in hex for the rest.
 */
#include "platform/trust.h"

#include <cwchar>

namespace ferry::platform {

TSignatureCheck ClassifyTrustResult(uint32_t status) {
  // The trust provider's codes (winerror.h), kept here so that the decision runs everywhere.
  constexpr uint32_t c_NoSignature = 0x800B0100;      // TRUST_E_NOSIGNATURE
  constexpr uint32_t c_SubjectUnknown = 0x800B0003;   // TRUST_E_SUBJECT_FORM_UNKNOWN
  constexpr uint32_t c_ProviderUnknown = 0x800B0001;  // TRUST_E_PROVIDER_UNKNOWN
  constexpr uint32_t c_BadDigest = 0x80096010;        // TRUST_E_BAD_DIGEST
  constexpr uint32_t c_Expired = 0x800B0101;          // CERT_E_EXPIRED
  constexpr uint32_t c_UntrustedRoot = 0x800B0109;    // CERT_E_UNTRUSTEDROOT
  constexpr uint32_t c_Chaining = 0x800B010A;         // CERT_E_CHAINING
  constexpr uint32_t c_Revoked = 0x800B010C;          // CERT_E_REVOKED
  constexpr uint32_t c_Distrusted = 0x800B0111;       // TRUST_E_EXPLICIT_DISTRUST
  constexpr uint32_t c_WrongUsage = 0x800B0110;       // CERT_E_WRONG_USAGE
  TSignatureCheck check;
  // Only zero and the three "no signature" codes leave here. Every other code falls through to the
  // invalid branch, so an unknown failure is never reported as valid or missing.
  switch (status) {
    case 0:
      check.Status = TSignatureStatus::sgValid;
      return check;
    case c_NoSignature:
    // A file of a kind that cannot carry a signature counts as unsigned rather than as tampered
    // with.
    case c_SubjectUnknown:
    case c_ProviderUnknown:
      check.Status = TSignatureStatus::sgMissing;
      check.Reason = L"The file carries no digital signature.";
      return check;
    default:
      break;
  }
  // From here on the status is always sgInvalid; the chain below only picks the sentence.
  check.Status = TSignatureStatus::sgInvalid;
  if (status == c_BadDigest) {
    check.Reason = L"The file was changed after it was signed.";
  } else if (status == c_Expired) {
    check.Reason = L"The signer's certificate has expired or is not yet valid.";
  } else if (status == c_UntrustedRoot || status == c_Chaining) {
    check.Reason = L"The signer's certificate does not lead to a root certificate this computer trusts.";
  } else if (status == c_Revoked || status == c_Distrusted) {
    check.Reason = L"The signer's certificate has been revoked or is distrusted on this computer.";
  } else if (status == c_WrongUsage) {
    check.Reason = L"The signer's certificate is not meant for signing code.";
  } else {
    wchar_t code[16];
    // Sixteen characters hold "0x", eight hex digits and the terminator, with leading zeros kept.
    // For example, a status of 5 reads "(error 0x00000005)."
    std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(status));
    check.Reason = std::wstring(L"The signature is damaged or cannot be verified (error ") + code + L").";
  }
  return check;
}

}  // namespace ferry::platform
