#pragma once
// The start of a walk program: the process is set up as the setup program sets itself up, with the
// wizard installed, and a `TWalk` is the installer while `run` drives it.
#include <memory>
#include <string>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/process_args.h"
#include "installer/installer.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/threading.h"
#include "wizard/wizard.h"

namespace ferry {

template <class TWalk, class TRun>
int RunWalk(TRun run) {
  platform::InstallFileSystem();
  platform::InstallCodePage();
  std::vector<std::wstring> args = platform::CommandLineArguments();
  SetProcessArguments(args);
  platform::InstallThreading();
  wizard::InstallWizard();
  // The pages as a high-contrast theme shows them (Wine has none to switch on).
  if (HasSwitch(L"HighContrast")) wizard::SetHighContrastQuery([] { return true; });
  // -Po=<file>: the pages in that translation (a setup takes its languages from its package).
  for (const std::wstring& arg : args)
    if (arg.size() > 4 && (arg.rfind(L"-Po=", 0) == 0 || arg.rfind(L"/Po=", 0) == 0)) {
      ItlStreamPtr file = TtlStream::Create(arg.substr(4), ssLoader);
      // The file's name is its language's tag (languages/ja.po).
      std::wstring path = arg.substr(4);
      std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
      auto catalog = std::make_shared<TtlCatalog>(name.substr(0, name.rfind(L'.')));
      catalog->Add(ParsePo(file->ReadStrBuf(file->Get_Size()), arg.substr(4)));
      InstallCatalog(catalog);
    }
  auto walk = std::make_shared<TWalk>();
  Installer = walk;
  int code = run(*walk);
  Installer.reset();
  return code;
}

}  // namespace ferry
