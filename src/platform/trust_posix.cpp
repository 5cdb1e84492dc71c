#include "platform/trust.h"

namespace ferry::platform {

bool FileSignatureIsValid(const std::wstring&) { return true; }

}  // namespace ferry::platform
