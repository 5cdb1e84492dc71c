// The evaluation operation: copies, substrings, regular-expression groups and replacements into
// variables, and the clear failures of bad patterns and numbers.
#include "file_test_support.h"

namespace ferry::test {
namespace {

// Every Eval here writes its result to the variable Out.
class EvalOp : public FileOperationTest {
 protected:
  // Builds and plays one Eval record whose result goes to the variable Out; answers the errors.
  std::vector<std::wstring> Eval(const std::wstring& properties) {
    // Out is reset to a marker so that the failure cases can show that a failed Eval leaves the
    // variable untouched.
    root->SetValue(L"Out", Variant(L"<unset>"));
    controller.Errors.clear();
    // No undo stream is passed, since an Eval changes only variables.
    Play(Build({L"Eval : { Value : \"Out\" " + properties + L" }"}), nullptr);
    return Errors();
  }
};

// SubString counts characters, not bytes, as the "Grüße ✓" case shows. The index is clamped to the
// text: Index 6 Len 9 gives "f" and Index 7 gives "". RegExpr without an Index answers the whole
// match ("10.25" of "v10.25x"), and a group that took no part gives "". ReplaceRegExp with an
// Index replaces only that group in each match, so "k=a;k=b" becomes "k=X;k=X". Replace is
// case-sensitive, and an empty Expression leaves the source unchanged.
TEST_F(EvalOp, EveryActionGivesItsResult) {
  root->SetValue(L"Base", Variant(L"C:\\Product"));
  const struct {
    const wchar_t* properties;
    const wchar_t* result;
  } cases[] = {
      {LR"~(Action : "Set" Source : "$(Base)\bin")~", L"C:\\Product\\bin"},
      {LR"~(Action : "SubString" Source : "abcdef" Index : "2" Len : "3")~", L"bcd"},
      {LR"~(Action : "SubString" Source : "abcdef")~", L"abcdef"},
      {LR"~(Action : "SubString" Source : "abcdef" Index : "-4" Len : "2")~", L"ab"},
      {LR"~(Action : "SubString" Source : "abcdef" Index : "6" Len : "9")~", L"f"},
      {LR"~(Action : "SubString" Source : "abcdef" Index : "7")~", L""},
      {LR"~(Action : "SubString" Source : "abcdef" Index : "2" Len : "0")~", L""},
      {LR"~(Action : "SubString" Source : "Grüße ✓" Index : "4" Len : "4")~", L"ße ✓"},
      {LR"~(Action : "RegExpr" Source : "10.25" Expression : "(\d+)\.(\d+)" Index : "2")~", L"25"},
      {LR"~(Action : "RegExpr" Source : "v10.25x" Expression : "(\d+)\.(\d+)")~", L"10.25"},
      {LR"~(Action : "RegExpr" Source : "no digits" Expression : "(\d+)" Index : "1")~", L""},
      {LR"~(Action : "RegExpr" Source : "b" Expression : "(a)|(b)" Index : "1")~", L""},
      {LR"~(Action : "RegExpr" Source : "Grüße" Expression : "Gr(.)(.)" Index : "2")~", L"ß"},
      {LR"~(Action : "RegExpr" Source : "x😀y" Expression : "x(.)y" Index : "1")~", L"😀"},
      {LR"~(Action : "RegExpr" Source : "version=1.2" Expression : "^version=(?<v>.*)$" Index : "1")~", L"1.2"},
      {LR"~(Action : "ReplaceRegExp" Source : "v10.25 and 3.4" Expression : "(\d+)\.(\d+)" Replacement : "$2.$1")~",
       L"v25.10 and 4.3"},
      {LR"~(Action : "ReplaceRegExp" Source : "k=a;k=b" Expression : "k=(\w+)" Replacement : "X" Index : "1")~",
       L"k=X;k=X"},
      {LR"~(Action : "ReplaceRegExp" Source : "1.2" Expression : "(?<n>\d)" Replacement : "<${n}>")~", L"<1>.<2>"},
      {LR"~(Action : "ReplaceRegExp" Source : "abc" Expression : "x*" Replacement : "-")~", L"-a-b-c-"},
      {LR"~(Action : "ReplaceRegExp" Source : "price 5" Expression : "(\d)" Replacement : "$$$$$1")~", L"price $5"},
      {LR"~(Action : "ReplaceRegExp" Source : "straße" Expression : "ß" Replacement : "ss")~", L"strasse"},
      {LR"~(Action : "ReplaceRegExp" Source : "a-b" Expression : "-")~", L"ab"},
      {LR"~(Action : "Replace" Source : "a-b-c" Expression : "-" Replacement : "+")~", L"a+b+c"},
      {LR"~(Action : "Replace" Source : "aAa" Expression : "a" Replacement : "x")~", L"xAx"},
      {LR"~(Action : "Replace" Source : "abc" Expression : "")~", L"abc"},
  };
  // The trace names the failing properties, because one loop covers every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    EXPECT_TRUE(Eval(c.properties).empty());
    EXPECT_EQ(Var(L"Out"), c.result);
  }
}

// Each failure is a single error that mentions "Eval " and what is wrong. The nested-quantifier
// pattern on a non-matching string must end with a step-limit error instead of running on.
TEST_F(EvalOp, BadPatternsAndNumbersFailNamingWhatIsWrong) {
  const struct {
    const wchar_t* properties;
    const wchar_t* message;
  } cases[] = {
      {LR"~(Action : "RegExpr" Source : "x" Expression : "(a")~", L"Invalid regular expression \"(a\""},
      {LR"~(Action : "ReplaceRegExp" Source : "x" Expression : "[z-a]")~", L"Invalid regular expression \"[z-a]\""},
      {LR"~(Action : "RegExpr" Source : "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!" Expression : "^(a+)+$")~",
       L"needs too many steps"},
      {LR"~(Action : "RegExpr" Source : "a" Expression : "(a)" Index : "3")~", L"has no group 3"},
      {LR"~(Action : "ReplaceRegExp" Source : "a" Expression : "(a)" Replacement : "$2")~", L"has no group 2"},
      {LR"~(Action : "ReplaceRegExp" Source : "a" Expression : "(a)" Replacement : "${nope}")~", L"no group named"},
      {LR"~(Action : "SubString" Source : "a" Index : "two")~", L"'two' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    auto errors = Eval(c.properties);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"Eval "), std::wstring::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.message), std::wstring::npos) << errors[0];
    // A failing Eval must not write a partial or empty result.
    EXPECT_EQ(Var(L"Out"), L"<unset>");
  }
}

// SetOnDesignTime sets Title during Build, and playing the scenario does not set it again: the
// later "changed" survives the play.
TEST_F(EvalOp, SetOnDesignTimeSetsTheProjectVariableWhileBuilding) {
  root->SetValue(L"Edition", Variant(L"Pro"));
  ItlStreamPtr scenario = Build({LR"~(Eval : { Action : "SetOnDesignTime" Source : "$(Edition) 2026" Value : "Title" })~"});
  EXPECT_EQ(Var(L"Title"), L"Pro 2026");
  root->SetValue(L"Title", Variant(L"changed"));
  Play(scenario, nullptr);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Var(L"Title"), L"changed");
}

// The three builds lack Value, lack Expression for RegExpr, and use an unknown Action, and each
// one throws.
TEST_F(EvalOp, RequiredPropertiesAreCheckedWhenBuilding) {
  EXPECT_THROW(Build({LR"~(Eval : { Action : "Set" Source : "x" })~"}), Error);
  EXPECT_THROW(Build({LR"~(Eval : { Action : "RegExpr" Source : "x" Value : "Out" })~"}), Error);
  EXPECT_THROW(Build({LR"~(Eval : { Action : "Guess" Source : "x" Value : "Out" })~"}), Error);
}

}  // namespace
}  // namespace ferry::test
