/*
 * Quotes a program path and its arguments into one command line that the receiving C runtime
 * splits back into the same arguments.
 */
#include "platform/command_line.h"

#include "foundation/errors.h"

namespace ferry::platform {

std::wstring QuoteArgument(std::wstring_view argument) {
  // An empty argument still gets quotes, so it is not lost between blanks.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quotation mark are doubled and the mark is escaped, so a\"b becomes
      // "a\\\"b".
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes precede the closing quotation mark, so they are doubled too.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring QuoteProgram(std::wstring_view program) {
  if (program.find(L'"') != std::wstring_view::npos)
    throw Error(Format(L"The program path \"%s\" contains a quotation mark.", {program}));
  return L"\"" + std::wstring(program) + L"\"";
}

std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  std::wstring line = QuoteProgram(program);
  for (const auto& argument : arguments) line += L" " + QuoteArgument(argument);
  return line;
}

}  // namespace ferry::platform
