#pragma once
// UTF-16 code units of wide strings, for libraries and file formats that work in them: the same units
// on Windows, surrogate pairs for the UTF-32 wide strings elsewhere.
#include <cstdint>
#include <string>
#include <string_view>

namespace ferry {

std::u16string ToUtf16(std::wstring_view text);
// Appends one Unicode code point: as a surrogate pair where wide strings are UTF-16.
void AppendCodePoint(std::wstring& text, uint32_t codePoint);
// A surrogate pair that does not combine comes back as its two units.
std::wstring FromUtf16(std::u16string_view units);

}  // namespace ferry
