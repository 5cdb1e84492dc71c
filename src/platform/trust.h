#pragma once
// The system's trust check of a signed file.
#include <string>

namespace ferry::platform {

// False only when the file carries a signature that does not verify (a file changed after signing, a
// broken signature block). A file without any signature has nothing to verify and passes; so does a
// valid signature whose certificate the computer does not trust, since setups are often signed with
// certificates of their own.
bool FileSignatureIsValid(const std::wstring& fileName);

}  // namespace ferry::platform
