#include "installer/help_text.h"

#include <initializer_list>

namespace ferry {

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A command line, then its description lines indented below it; entries are one empty line apart.
void AddEntry(std::wstring& text, const std::wstring& command, std::initializer_list<const wchar_t*> lines) {
  if (!text.empty() && !EndsWith(text, L"\r\n\r\n")) text += L"\r\n\r\n";
  text += L"  -" + command;
  for (const wchar_t* line : lines) {
    if (!EndsWith(text, L"\r\n")) text += L"\r\n";
    text += std::wstring(L"      ") + line;
  }
}

}  // namespace

std::wstring HelpText(bool encrypted, const std::wstring& packageHelp, bool bothScopes) {
  std::wstring t;
  AddEntry(t, L"Install", {L"Commands the installation program to run in interactive (GUI) mode."});
  AddEntry(t, L"UnInstall", {L"Commands the installation program to uninstall the product in interactive (GUI) mode."});
  AddEntry(t, L"SilentInstall", {L"Commands the installation program to run in silent mode."});
  AddEntry(t, L"SilentUnInstall", {L"Commands the installation program to uninstall the product in silent mode."});
  if (bothScopes) {
    AddEntry(t, L"AllUsers", {L"Installs the product for all users of the computer (requires administrator rights)."});
    AddEntry(t, L"CurrentUser", {L"Installs the product for the current user only, into the user's profile."});
  }
  AddEntry(t, L"InstallPath=\"ApplicationPath\"", {L"Installs the product into the specified folder."});
  AddEntry(t, L"Log[=\"LogFolderPath\"]",
           {L"Saves the installation log to the specified folder. The folder path is optional."});
  AddEntry(t, L"RebootExitCode[=Code]",
           {L"A silent run that succeeded but needs a reboot to finish ends with this code instead of 0",
            L"(3010 when none is given)."});
  if (encrypted) AddEntry(t, L"SetupPassword=\"Password\"", {L"Password for encryption of this installation."});
  AddEntry(t, L"ExternalData=\"DataPath\"",
           {L"Installs the product by using the specified external installation package."});
  AddEntry(t, L"CleanUp",
           {L"The product registration and main program directory in the default location are removed",
            L"from the computer."});
  AddEntry(t, L"GiveLogs",
           {L"Shows only the page that saves the installation logs into one archive for the Support Team."});
  AddEntry(t, L"DebugMessages", {L"Also sends every line of the installation log to the debugger output."});
  AddEntry(t, L"?", {L"Shows this help."});
  std::wstring result = L"Parameters:\r\n\r\n" + t;
  if (!packageHelp.empty()) result += L"\r\n\r\nOptions:\r\n\r\n" + packageHelp;
  return result;
}

}  // namespace ferry
