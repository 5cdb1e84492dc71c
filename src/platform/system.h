#pragma once
// Process-level services of the platform: command line, version check, message boxes, console,
// debugger output and process termination. Plain C++ declarations; Win32 stays in the sources.
#include <string>
#include <vector>

namespace ferry::platform {

// The process's command line split into arguments, the program path first.
std::vector<std::wstring> CommandLineArguments();
// Full path of the running executable.
std::wstring ModulePath();

struct OsVersion {
  unsigned major = 0, minor = 0, build = 0;
};
// The real version of Windows (not the compatibility-shimmed one).
OsVersion GetOsVersion();
bool IsOsVersionAtLeast(unsigned major, unsigned minor);

// A plain message box with an OK button.
void ShowMessageBox(const std::wstring& caption, const std::wstring& text);

enum class DialogIcon { None, Warning, Error, Information };
// A task dialog; answers 1 (OK), 6 (Yes) or 7 (No), or -1 when no dialog could be shown.
int ShowTaskDialog(const std::wstring& caption, const std::wstring& heading, const std::wstring& text,
                   DialogIcon icon, bool yesNo);

// Routes console messages to the console the program was started from (or its redirected output).
void InstallConsoleSink();

void DebugOutput(const std::wstring& text);

// Ends the own process at once with the exit code: no finalisation runs.
[[noreturn]] void TerminateOwnProcess(int exitCode);

// The fully qualified physical DNS name of this computer.
std::wstring FullComputerName();

// The tag of the user's UI language ("de-AT"); empty when the system cannot say.
std::wstring UserUILanguage();

// Asks the shell to open a document with its "open" verb; the result is not checked.
void OpenDocument(const std::wstring& path);

}  // namespace ferry::platform
