/*
 * Builds the help mode's text from fixed command-line entries, each a switch line followed by its
 * translated description lines. AddEntry appends one entry and decides the separators by looking
 * at how the text already ends, so the caller only lists the entries in order. HelpText adds the
 * optional entries by its flags, puts a translated heading in front and appends the package's own
 * help under a second heading.
 */
#include "installer/help_text.h"

#include <initializer_list>

#include "foundation/catalog.h"

namespace ferry {

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  // False when the tail is longer than the text, so the compare never reaches before the start.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A command line, then its description lines indented below it; entries are one empty line apart.
void AddEntry(std::wstring& text, const std::wstring& command, std::initializer_list<const wchar_t*> lines) {
  // The blank-line separator goes in only between entries: the first entry starts at offset zero,
  // and text already ending in an empty line gets no second one.
  if (!text.empty() && !EndsWith(text, L"\r\n\r\n")) text += L"\r\n\r\n";
  text += L"  -" + command;
  for (const wchar_t* line : lines) {
    // Every description line starts on a new line; the first one lands directly under the command.
    if (!EndsWith(text, L"\r\n")) text += L"\r\n";
    // Lines are translated here, at build time, with six spaces of indent against the command's
    // two.
    text += std::wstring(L"      ") + Tr(line);
  }
}

}  // namespace

std::wstring HelpText(bool encrypted, const std::wstring& packageHelp, bool bothScopes) {
  std::wstring t;
  AddEntry(t, L"Install", {N_(L"Commands the installation program to run in interactive (GUI) mode.")});
  AddEntry(t, L"UnInstall", {N_(L"Commands the installation program to uninstall the product in interactive (GUI) mode.")});
  AddEntry(t, L"SilentInstall", {N_(L"Commands the installation program to run in silent mode.")});
  AddEntry(t, L"SilentUnInstall", {N_(L"Commands the installation program to uninstall the product in silent mode.")});
  // The scope switches appear only for packages that install for both scopes.
  if (bothScopes) {
    AddEntry(t, L"AllUsers", {N_(L"Installs the product for all users of the computer (requires administrator rights).")});
    AddEntry(t, L"CurrentUser", {N_(L"Installs the product for the current user only, into the user's profile.")});
  }
  AddEntry(t, L"InstallPath=\"ApplicationPath\"", {N_(L"Installs the product into the specified folder.")});
  AddEntry(t, L"Log[=\"LogFolderPath\"]",
           {N_(L"Saves the installation log to the specified folder. The folder path is optional.")});
  AddEntry(t, L"RebootExitCode[=Code]",
           {N_(L"A silent run that succeeded but needs a reboot to finish ends with this code instead of 0"),
            N_(L"(3010 when none is given).")});
  if (encrypted) AddEntry(t, L"SetupPassword=\"Password\"", {N_(L"Password for encryption of this installation.")});
  AddEntry(t, L"ExternalData=\"DataPath\"",
           {N_(L"Installs the product by using the specified external installation package.")});
  AddEntry(t, L"CleanUp",
           {N_(L"The product registration and main program directory in the default location are removed"),
            N_(L"from the computer.")});
  AddEntry(t, L"GiveLogs",
           {N_(L"Shows only the page that saves the installation logs into one archive for the Support Team.")});
  AddEntry(t, L"DebugMessages", {N_(L"Also sends every line of the installation log to the debugger output.")});
  AddEntry(t, L"Language=Tag", {N_(L"Shows the wizard in this language (a tag such as de or ja-JP) when the setup has it.")});
  AddEntry(t, L"?", {N_(L"Shows this help.")});
  // The parameter entries always come under a translated heading, one empty line below it.
  std::wstring result = Tr(L"Parameters:") + L"\r\n\r\n" + t;
  // The package's help is appended as given, untranslated, and only when it is not empty;
  // otherwise the text ends with the last entry.
  if (!packageHelp.empty()) result += L"\r\n\r\n" + Tr(L"Options:") + L"\r\n\r\n" + packageHelp;
  return result;
}

}  // namespace ferry
