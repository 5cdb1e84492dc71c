#pragma once
// The rule an input's answer must follow, the same for a value typed into the wizard and one given on the
// command line: a number field takes a whole number in digits, a list one of its items, a path what the
// installation-folder page accepts.
#include <optional>
#include <string>

#include "engine/controller.h"

namespace ferry {

// The rule `value` breaks for the input `info`, or nothing when it is accepted. An empty value is left to
// the input's minimum length.
std::optional<std::wstring> BrokenAnswerRule(const TimControlInfo& info, const std::wstring& value);

// The message that refuses an answer given on the command line, naming the input and the rule.
std::wstring RefusedAnswerMessage(const TimControlInfo& info, const std::wstring& rule);

}  // namespace ferry
