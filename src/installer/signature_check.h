#pragma once
// What the setup program asks of its own code signature, and of an outside package file, before it
// reads anything of a package.
#include <string>
#include <vector>

#include "platform/trust.h"

namespace ferry {

inline constexpr wchar_t c_MsgBadSignature[] = L"The digital signature of the installation package is not valid.";

// The builder set the program to refuse to run unless its own signature verifies.
bool ImageRequiresSignature();

// Raises with c_MsgBadSignature and the reason when the program must not run: its signature is there
// and refused, or missing while one is required.
void RequireTrustedProgram(const platform::TSignatureCheck& check, bool required);

// Raises naming the file unless `hash` is among `vouched`.
void RequireVouchedPackage(const std::wstring& file, const std::wstring& hash, const std::vector<std::wstring>& vouched);

}  // namespace ferry
