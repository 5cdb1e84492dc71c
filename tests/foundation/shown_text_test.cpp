/*
 * Checks that expanding $(Name) references in shown text never fails: names with no value expand
 * to nothing and are collected into a caller's list, and a text that cannot be finished is
 * returned unchanged.
 */
#include <gtest/gtest.h>

#include "foundation/shown_text.h"

using namespace ferry;

TEST(ShownText, UndefinedNamesShowEmptyInsteadOfFailing) {
  TtlVariables v;
  v.SetValue(L"Product", Variant(L"Demo"));
  v.SetValue(L"Empty", Variant(L""));
  // Each case gives the input, the expected shown text and the names expected to be reported as
  // undefined, in order; "$$" yields a literal "$(", and "$(x=y,a,b)" picks a or b.
  struct Case {
    const wchar_t* text;
    const wchar_t* shown;
    std::vector<std::wstring> undefined;
  } cases[] = {
      {L"Installing $(Product)$(Suffix).", L"Installing Demo.", {L"Suffix"}},
      {L"$(Product)$(Empty)", L"Demo", {}},
      {L"$(A) and $(b)", L" and ", {L"A", L"b"}},
      {L"costs $$(Suffix)", L"costs $(Suffix)", {}},
      {L"$($(Product)=Demo,yes,no)", L"yes", {}},
      {L"$($(Missing)=,empty,set)", L"empty", {L"Missing"}},
  };
  // The list starts empty for each case, so the comparison sees only what one expansion reported.
  for (const Case& c : cases) {
    std::vector<std::wstring> undefined;
    EXPECT_EQ(ExpandShownText(v, c.text, undefined), c.shown) << c.text;
    EXPECT_EQ(undefined, c.undefined) << c.text;
  }
}

TEST(ShownText, ATextThatStillCannotBeExpandedIsShownAsWritten) {
  TtlVariables v;
  v.SetValue(L"Loop", Variant(L"x$(Loop)"));
  std::vector<std::wstring> undefined;
  // Loop's value refers to Loop itself, so the text is returned exactly as written, and exactly
  // one name is reported.
  EXPECT_EQ(ExpandShownText(v, L"[$(Loop)]", undefined), L"[$(Loop)]");
  EXPECT_EQ(undefined.size(), 1u);
}
