#pragma once
// The text of the help mode: the setup program's command-line parameters and the package's own options.
// The help page shows it and a setup started from a console prints it there as well.
#include <string>

namespace ferry {

// `encrypted` adds the SetupPassword parameter, `bothScopes` (a package that installs for all users or
// for the current user) the AllUsers and CurrentUser switches; a non-empty `packageHelp` follows under
// "Options:". Lines end with "\r\n" (none after the last).
std::wstring HelpText(bool encrypted, const std::wstring& packageHelp, bool bothScopes = false);

}  // namespace ferry
