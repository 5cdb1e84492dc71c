#pragma once
// The system's trust check of a signed file.
#include <string>

namespace ferry::platform {

// False when the file carries a signature that the system's trust check refuses (a file changed after
// signing, a broken signature block, a signer the computer does not trust). A file without any signature
// has nothing to verify and passes.
bool FileSignatureIsValid(const std::wstring& fileName);

}  // namespace ferry::platform
