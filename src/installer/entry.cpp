#include "installer/entry.h"

#include "foundation/process_args.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "platform/code_page.h"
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
  Installer = std::make_shared<TInstaller>();
  Installer->Run();
  return 0;
}

}  // namespace ferry
