#pragma once
// The one failure of every operation kind that meets an action it does not know while it plays.
#include <string>

namespace ferry {

[[noreturn]] void UnknownAction(const std::wstring& action);

}  // namespace ferry
