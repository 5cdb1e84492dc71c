#pragma once
// UTF-16 code units of wide strings, for libraries and file formats that work in them: the same units
// on Windows, surrogate pairs for the UTF-32 wide strings elsewhere.
#include <string>
#include <string_view>

namespace ferry {

std::u16string ToUtf16(std::wstring_view text);
// A surrogate pair that does not combine comes back as its two units.
std::wstring FromUtf16(std::u16string_view units);

}  // namespace ferry
