#pragma once
// The process's command line as seen by the foundation library. The program entry fills it from the
// platform; tests set it directly.
#include <string>
#include <string_view>
#include <vector>

namespace ferry {

// Arguments with the program path first.
void SetProcessArguments(std::vector<std::wstring> args);
const std::vector<std::wstring>& ProcessArguments();
// Path of the running program (the first argument), empty when unknown.
std::wstring ProgramPath();
// File name of the running program without folder and extension.
std::wstring ProgramName();
// True when `-name` or `/name` (any letter case) is one of the arguments after the program path.
bool HasSwitch(std::wstring_view name);

}  // namespace ferry
