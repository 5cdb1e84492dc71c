#pragma once
// Pieces of the text-form operations that kinds hand to the player as undo records.
#include <string>

namespace ferry {

// A property value of an undo text: in double quotes, a quote inside doubled, and every `$` doubled
// so that the value comes back literally when the undo record is executed with variable expansion.
// Whatever the value holds (quotes, braces, references), it stays one value of the record.
std::wstring UndoValue(const std::wstring& value);
// `True` or `False`.
std::wstring UndoBool(bool value);

}  // namespace ferry
