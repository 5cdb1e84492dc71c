#include "installer/entry.h"

#include "foundation/process_args.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/code_page.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/system_folders.h"
#include "platform/threading.h"

namespace ferry {

int SetupMain() {
  // Before anything reads the environment: folders the elevated process works in come from the system.
  platform::UseSystemFolders();
  platform::InstallFileSystem();
  platform::InstallCodePage();
  // The program path is the module's full path, whatever the command line's first word was (a bare
  // "setup" found through PATH, a relative path): the package and the log folder are found from it.
  std::vector<std::wstring> args = platform::CommandLineArguments();
  if (args.empty()) args.emplace_back();
  args[0] = platform::ModulePath();
  // The copy a run started to get administrator rights: its command line waits in the channel named.
  bool elevatedCopy = false;
  const std::wstring mark = L"-" + std::wstring(platform::c_ElevatedFromSwitch) + L"=";
  if (args.size() == 2 && args[1].size() > mark.size() && SameText(args[1].substr(0, mark.size()), mark)) {
    try {
      std::vector<std::wstring> received = platform::Elevation().ReceiveArguments(args[1].substr(mark.size()));
      for (const std::wstring& argument : received)
        if (SameText(argument.substr(0, mark.size()), mark))
          throw Error(L"The command line handed to the elevated setup names another channel.");
      received.insert(received.begin(), args[0]);
      args = std::move(received);
      elevatedCopy = true;
    } catch (const Error& e) {
      platform::ShowMessageBox(platform::ModulePath(), e.Message());
      return c_ExitCodeFatalError;
    }
  }
  SetProcessArguments(std::move(args));
  if (!platform::IsOsVersionAtLeast(6, 1)) {
    platform::ShowMessageBox(platform::ModulePath(),
                             L"This programm can be installed on Windows 7 or a later operating system.\r\n\r\n"
                             L"Please upgrade your operating system or run the installation on the appropriate "
                             L"computer.");
    return 0;
  }
  platform::InstallConsoleSink();
  platform::InstallThreading();
  StartEngine();
  auto installer = std::make_shared<TInstaller>();
  installer->SetElevatedCopy(elevatedCopy);
  Installer = installer;
  Installer->Run();
  return 0;
}

}  // namespace ferry
