#pragma once
// The system's trust check of a signed file.
#include <cstdint>
#include <memory>
#include <string>

namespace ferry::platform {

enum class TSignatureStatus { sgValid, sgMissing, sgInvalid };

struct TSignatureCheck {
  TSignatureStatus Status = TSignatureStatus::sgMissing;
  // Why the check did not pass, in a sentence a user can act on; empty when it passed.
  std::wstring Reason;
};

// The answer of the trust check for the file: valid, no signature at all (or a file of a kind that
// carries none), or a signature the check refuses (a file changed after signing, a broken signature
// block, a signer the computer does not trust, an expired or revoked certificate).
TSignatureCheck CheckFileSignature(const std::wstring& fileName);

// The trust check's result code read as a status and a reason (portable, so that it can be tested).
TSignatureCheck ClassifyTrustResult(uint32_t status);

// While it lives, the file can be neither written, renamed nor deleted by anyone; raises when it cannot
// be held (someone has it open for writing, or it cannot be opened).
class TFileHold {
 public:
  virtual ~TFileHold() = default;
};
std::unique_ptr<TFileHold> HoldFileUnchanged(const std::wstring& fileName);

}  // namespace ferry::platform
