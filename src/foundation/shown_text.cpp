/*
 * Expands a shown text after taking out plain references to undefined names, which are collected
 * instead of stopping the expansion.
 */
#include "foundation/shown_text.h"

#include "foundation/errors.h"

namespace ferry {

namespace {

// A name counts as defined when looking it up with a null default throws no Error.
bool IsDefined(ItlVariables& variables, const std::wstring& name) {
  try {
    variables.GetValueDef(name, Variant::Null(), false);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// The name of a plain reference (no conditional form, no nested reference) whose `$(` is at `at`;
// empty when the reference is not a plain one.
std::wstring PlainName(std::wstring_view text, size_t at, size_t& end) {
  end = text.find(L')', at + 2);
  if (end == std::wstring_view::npos) return L"";
  std::wstring_view name = text.substr(at + 2, end - at - 2);
  // A name holding any of these characters is a conditional or nested form and is left to Expand.
  if (name.empty() || name.find_first_of(L"$(,!*<=>~") != std::wstring_view::npos) return L"";
  return std::wstring(name);
}

}  // namespace

std::wstring ExpandShownText(ItlVariables& variables, std::wstring_view text, std::vector<std::wstring>& undefined) {
  std::wstring kept;
  kept.reserve(text.size());
  for (size_t p = 0; p < text.size(); ++p) {
    // An escaped `$$` is copied as a pair so its second `$` is not read as the start of a
    // reference.
    if (text[p] == L'$' && p + 1 < text.size() && text[p + 1] == L'$') {
      kept += L"$$";
      ++p;
      continue;
    }
    size_t end = 0;
    std::wstring name;
    if (text[p] == L'$' && p + 1 < text.size() && text[p + 1] == L'(') name = PlainName(text, p, end);
    if (!name.empty() && !IsDefined(variables, name)) {
      undefined.push_back(name);
      // The reference is dropped: p moves to its `)` and the loop step passes it. `Hi $(User)!`
      // with User undefined expands `Hi !`.
      p = end;
      continue;
    }
    kept += text[p];
  }
  try {
    return variables.Expand(kept);
  } catch (const Error& e) {
    undefined.push_back(e.Message());
    return std::wstring(text);
  }
}

}  // namespace ferry
