#pragma once
// Building command lines that the receiving program splits back into exactly the arguments given
// (the Windows C runtime's and CommandLineToArgvW's rules).
#include <string>
#include <string_view>
#include <vector>

namespace ferry::platform {

// One argument, quoted only when it needs to be: empty, or holding a blank, tab, line break or quotation
// mark. Inside quotes, backslashes before a quotation mark and at the end are doubled, quotation marks escaped.
std::wstring QuoteArgument(std::wstring_view argument);

// The program in quotation marks (a program path cannot hold one; such a path is rejected with an error),
// followed by each argument quoted by QuoteArgument, separated by single blanks.
std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments);

// The program part of a command line: the path in quotation marks. Raises an error naming the path when it
// holds a quotation mark, which would let the path end early and its rest become arguments.
std::wstring QuoteProgram(std::wstring_view program);

}  // namespace ferry::platform
