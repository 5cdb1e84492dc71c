/*
 * Checks a single answer against the rule for its input's DataType. Integer fields take a signed
 * decimal within plus or minus INT_MAX, List fields take one of the items in Source, and Path
 * fields take a fixed path that is valid and not longer than c_MaxInstallPath. Other types, and
 * empty values, are accepted. RefusedAnswerMessage wraps a broken rule in a sentence naming the
 * input.
 */
#include "installer/answers.h"

#include <climits>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "installer/install_path.h"

namespace ferry {

std::optional<std::wstring> BrokenAnswerRule(const TimControlInfo& info, const std::wstring& value) {
  if (value.empty()) return std::nullopt;
  if (Same(info.DataType, {L"Integer"})) {
    // The field takes digits only; its spin buttons reach the numbers below zero, within 32 bits.
    std::wstring_view digits = value;
    // Only a minus sign is allowed, so "+5" is refused.
    if (digits.front() == L'-') digits.remove_prefix(1);
    int64_t number = 0;
    // Ten digits at most keeps TryToInt64 within range. The bounds then refuse -2147483648, while
    // "-0" is accepted.
    bool allDigits = !digits.empty() && digits.size() <= 10 &&
                     digits.find_first_not_of(L"0123456789") == std::wstring_view::npos;
    if (!allDigits || !TryToInt64(value, number) || number < -INT_MAX || number > INT_MAX)
      return Format(L"a whole number from %d to %d in digits is expected", {-INT_MAX, INT_MAX});
    return std::nullopt;
  }
  if (Same(info.DataType, {L"List"})) {
    // Items are split on ';' and compared both as written and trimmed, so a Source of "Red; Green"
    // accepts "Green".
    for (const std::wstring& item : Split(info.Source, L";"))
      if (item == value || Trim(item) == value) return std::nullopt;
    return L"one of the items \"" + info.Source + L"\" is expected";
  }
  if (Same(info.DataType, {L"Path"})) {
    // The length limit is measured on the fixed form of the path, not on the text that was given.
    std::wstring path = FixedPath(value);
    if (!IsPathValid(path)) return std::wstring(L"The specified path is not valid");
    if (path.size() > c_MaxInstallPath)
      return Format(L"The specified path is too long: %d characters, where at most %d are possible.",
                    {static_cast<long long>(path.size()), static_cast<long long>(c_MaxInstallPath)});
    return std::nullopt;
  }
  return std::nullopt;
}

std::wstring RefusedAnswerMessage(const TimControlInfo& info, const std::wstring& rule) {
  // When the caption is empty, the ID names the input.
  return Format(L"The answer -%s for \"%s\" is refused: %s. Nothing was changed.",
                {info.ID, info.Caption.empty() ? info.ID : info.Caption, rule});
}

}  // namespace ferry
