/*
 * Quotes a value for an undo record, doubling each quote and dollar sign: a"b$c becomes "a""b$$c".
 */
#include "operations/undo_text.h"

namespace ferry {

std::wstring UndoValue(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size() + 2);
  out += L'"';
  for (wchar_t c : value) {
    if (c == L'"' || c == L'$') out += c;
    out += c;
  }
  out += L'"';
  return out;
}

std::wstring UndoBool(bool value) { return value ? L"True" : L"False"; }

}  // namespace ferry
