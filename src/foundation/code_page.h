#pragma once
// Conversions between wide text and the system's 8-bit code page. The portable conversion is
// Latin-1 (characters outside it become '?'); the platform installs the system's own.
#include <string>
#include <string_view>

namespace ferry {

std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view text);

using TtlToAnsi = std::string (*)(std::wstring_view);
using TtlFromAnsi = std::wstring (*)(std::string_view);
// Installs the conversions; null pointers restore the portable ones.
void SetCodePage(TtlToAnsi toAnsi, TtlFromAnsi fromAnsi);

}  // namespace ferry
