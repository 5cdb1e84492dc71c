#pragma once
// A package file outside the setup program (-ExternalData): the setup accepts one only when its own,
// signed package names the file's SHA-256 hash, which the builder records in a header variable.
#include <string>
#include <vector>

#include "foundation/stream.h"

namespace ferry {

// The header variable: hashes (64 hex digits each) separated by semicolons.
inline constexpr wchar_t c_ExternalDataHashVariable[] = L"ExternalDataSha256";

// SHA-256 of the whole stream, as 64 upper-case hex digits; the stream is left at position 0.
std::wstring Sha256OfStream(ItlStream& stream);

// The hashes of the variable's text, upper-cased; raises naming the entry that is no hash.
std::vector<std::wstring> ParseHashList(const std::wstring& text);

// The variable's text for these hashes.
std::wstring JoinHashList(const std::vector<std::wstring>& hashes);

}  // namespace ferry
