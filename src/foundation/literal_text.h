#pragma once
// Texts that are data, not templates, in a variable store.
#include <string>
#include <string_view>

namespace ferry {

// The stored form of a text that is data: every `$` doubled, so that expanding it gives the text back and
// a `$(...)` in it names no variable.
std::wstring LiteralText(std::wstring_view text);

}  // namespace ferry
