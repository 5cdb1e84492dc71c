#pragma once
// Running a command-line tool of the build machine: an argument vector (no shell, no quoting to get
// wrong), a text on its standard input, its output collected.
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

struct TToolResult {
  int ExitCode = 0;
  std::string Output;  // standard output and standard error together, as the tool wrote them
};

// Runs `program` with `arguments`, writes `input` to its standard input and closes it, and waits for
// it to end. Raises naming the program when it cannot be started.
TToolResult RunTool(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::string& input);

// The full path of the tool `name` (no extension on Linux; ".exe" is added on Windows), searched beside
// this program and then on PATH; nothing when it is not there.
std::optional<std::wstring> FindTool(const std::wstring& name);

}  // namespace ferry::platform
