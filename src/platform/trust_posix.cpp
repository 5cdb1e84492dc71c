#include "platform/trust.h"

namespace ferry::platform {

// No code signatures here: every file counts as unsigned.
TSignatureCheck CheckFileSignature(const std::wstring&) { return ClassifyTrustResult(0x800B0100); }

std::unique_ptr<TFileHold> HoldFileUnchanged(const std::wstring&) { return std::make_unique<TFileHold>(); }

}  // namespace ferry::platform
