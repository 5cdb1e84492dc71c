#pragma once
// Texts that are only shown to a person (page titles, instructions): their `$(Name)` references are
// expanded like any other, but a name that nothing answers must not stop the run over a caption.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variables.h"

namespace ferry {

// The expanded text; a plain reference `$(Name)` to an undefined name shows as empty text and the name
// is added to `undefined` (inside a conditional form it counts as empty text). A text that still cannot be
// expanded (a value that refers to itself) is shown as written, and its error's message is added instead.
std::wstring ExpandShownText(ItlVariables& variables, std::wstring_view text, std::vector<std::wstring>& undefined);

}  // namespace ferry
