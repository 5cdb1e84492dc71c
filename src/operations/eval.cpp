/*
 * Parse writes the action and then only the fields that action uses, in a fixed order: source,
 * value, index, expression, replacement, length. Execute reads the same fields back through the
 * same HasIndex, HasExpression and HasReplacement tests, so the two must change together. A
 * SetOnDesignTime record holds the action alone, since its work is done at build time. Execute
 * stores the result in the variable named by Value, and any error other than a cancellation is
 * raised again naming the action and the variable.
 */
#include "operations/eval.h"

#include <algorithm>

#include "engine/operation_info.h"
#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/regex.h"

namespace ferry {

namespace {

bool HasIndex(const std::wstring& action) { return Same(action, {L"ReplaceRegExp", L"RegExpr", L"SubString"}); }
bool HasExpression(const std::wstring& action) { return Same(action, {L"Replace", L"ReplaceRegExp", L"RegExpr"}); }
// The replacement travels after the expression; without one, what is found is removed.
bool HasReplacement(const std::wstring& action) { return Same(action, {L"Replace", L"ReplaceRegExp"}); }

// The characters from the 1-based position `index` on, at most `length` of them.
std::wstring SubString(const std::wstring& text, int32_t index, int32_t length) {
  // Index 0 and 1 both start at the first character: "abcdef" with index 3 and length 2 gives
  // "cd".
  size_t from = static_cast<size_t>(std::max(index, 1) - 1);
  // An index past the end, or a length of zero or less, gives empty text; substr cuts a length
  // that runs past the end.
  if (from >= text.size() || length <= 0) return {};
  return text.substr(from, static_cast<size_t>(length));
}

}  // namespace

void TEval::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Replace", L"ReplaceRegExp", L"SubString", L"RegExpr",
                                                      L"SetOnDesignTime", L"Set"})
                            .ToString();
  std::wstring source = info.GetValueDef(L"Source", Variant::Null(), false, false).ToString();
  std::wstring value = info.GetValueDef(L"Value", Variant::Null(), true, false).ToString();
  stream->WriteWideStr(action);
  if (SameText(action, L"SetOnDesignTime")) {
    SetDesignTimeValue(info, value, info.Expand(source));
    return;
  }
  stream->WriteWideStr(source);
  stream->WriteWideStr(value);
  if (HasIndex(action)) stream->WriteWideStr(info.GetValueDef(L"Index", Variant(L"0"), false, false).ToString());
  if (HasExpression(action))
    stream->WriteWideStr(info.GetValueDef(L"Expression", Variant::Null(), false, false).ToString());
  if (HasReplacement(action))
    stream->WriteWideStr(info.GetValueDef(L"Replacement", Variant(L""), false, false).ToString());
  if (SameText(action, L"SubString"))
    stream->WriteWideStr(info.GetValueDef(L"Len", Variant(L"2147483647"), false, false).ToString());
  Msg(action + L" from \"" + source + L"\" to \"" + value + L"\"", TMessageType::mtNormal, true);
}

void TEval::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  if (SameText(action, L"SetOnDesignTime")) return;
  std::wstring source = player.ReadExpandedStr();
  std::wstring variable = player.ReadExpandedStr();
  std::wstring result;
  try {
    // The index is read before the expression and replacement, matching the order Parse wrote them
    // in.
    int32_t index = HasIndex(action) ? ToInteger(player.ReadExpandedStr()) : 0;
    std::wstring expression = HasExpression(action) ? player.ReadExpandedStr() : std::wstring();
    std::wstring replacement = HasReplacement(action) ? player.ReadExpandedStr() : std::wstring();
    if (SameText(action, L"Set")) {
      result = source;
    } else if (SameText(action, L"SubString")) {
      // The length is read last, since Parse wrote Len after every other field.
      result = SubString(source, index, ToInteger(player.ReadExpandedStr()));
    } else if (SameText(action, L"RegExpr")) {
      // A group that does not match gives empty text.
      result = TRegex(expression).Group(source, index).value_or(L"");
    } else if (SameText(action, L"ReplaceRegExp")) {
      result = TRegex(expression).Replace(source, replacement, index);
    } else if (SameText(action, L"Replace")) {
      result = ReplaceAll(source, expression, replacement);  // plain text, case-sensitive
    } else {
      throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
    }
  } catch (const CancelError&) {
    // A cancellation passes unchanged, so it is not turned into an error message.
    throw;
  } catch (const Error& e) {
    // The messages name the pattern or the text at fault; the operation and its result are named here.
    throw Error(Format(L"Eval %s into \"%s\": %s", {action, variable, e.Message()}));
  }
  player.Vars().SetValue(variable, Variant(result));
}

}  // namespace ferry
