#include "installer/preconditions.h"

#include <optional>

#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "operations/file.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace ferry {

std::wstring TPreconditions::LockedProcess() {
  ItlVariables& vars = FInstaller.Variables();
  // A project without a key file or further processes has nothing that could hold its files.
  std::wstring list = vars.GetText(L"KeyFile") + L";" + vars.GetText(L"Processes");
  for (const std::wstring& raw : Split(list, L";")) {
    std::wstring piece = Trim(raw);
    if (piece.empty()) continue;
    platform::UniqueHandle process = platform::GetProcess(piece, true);
    if (!process) continue;
    std::wstring path = platform::ModulePath(process);
    return path.empty() ? platform::ModulePathEx(process) : path;
  }
  return L"";
}

bool TPreconditions::CheckRequiredSoftware(std::wstring& name) {
  name.clear();
  ItlVariables& vars = FInstaller.Variables();
  bool ok = true;
  for (const std::wstring& piece : Split(vars.GetText(L"Required"), L";")) {
    if (piece.empty()) continue;
    std::vector<std::wstring> fields = Split(piece, L"|");
    std::wstring id = fields.empty() ? L"" : fields[0];
    name = fields.size() > 1 ? fields[1] : L"";
    std::wstring version = fields.size() > 2 ? fields[2] : L"";
    if (id.empty()) throw Error(L"The ID of the required application must not be empty.");
    TSetupInfo installed = FInstaller.GetInstalledInfo(id);
    if (installed.HasID()) name = installed.FileDesc.Product + L" " + version;
    if (!installed.HasID() ||
        (!version.empty() && !LowerCase(installed.FileDesc.Version()).starts_with(LowerCase(version)))) {
      ok = false;
      break;
    }
  }
  if (!ok) vars.SetValue(L"Finished", Variant(true));
  return ok;
}

bool TPreconditions::Check(TPreconditionCard& card) {
  card = {};
  FLockedProcess = LockedProcess();
  std::wstring required;
  if (!FLockedProcess.empty()) {
    std::wstring name = FileNameOf(FLockedProcess);
    card = {name + L" is running.", L"Click to fix it (" + name + L" will be closed).", true};
  } else if (!CheckRequiredSoftware(required)) {
    card = {required + L" is not found",
            L"Close this wizard, set up " + required + L", and then run this installer again"};
  } else {
    TSetupInfo installed = FInstaller.InstalledInfo();
    ItlVariables& vars = FInstaller.Variables();
    if (installed.HasID() && installed.Compatible == TCompatible::cmFuture && !HasSwitch(L"SkipFutureVersion")) {
      card = {L"The newer version of " + installed.Title() + L" is installed",
              L"Failed to install the older version of the product."};
    } else if (installed.HasID() && installed.Compatible == TCompatible::cmIncompatible) {
      card = {L"Incompatible " + installed.Title() + L" is installed", L"Uninstall this product to proceed"};
    } else if (!platform::CheckSingleInstance(c_SingleInstanceName) &&
               !ToBoolean(vars.GetText(L"SkipCheckSingleInstance", L"False")) && !IsHelp()) {
      card = {L"The installation process has already started", L"Waiting for the installation to complete ..."};
    } else if (ToBoolean(vars.GetText(L"PatchMode", L"False")) && !installed.HasID()) {
      card = {L"The compatible version of " + FInstaller.Current().Title() + L" is not installed",
              L"Failed to install the patch without having the compatible version of the product."};
    }
  }
  return card.Caption.empty();
}

bool TPreconditionsPage::Actual() {
  bool invalid = false;
  TryProc(
      [&] {
        invalid = !FChecks.Check(FCard);
        if (IsSilent() && invalid) throw Error(FCard.Caption);
      },
      5000, 100);
  return invalid;
}

TtlDirection TPreconditionsPage::WaitFor() {
  if (IWizard* wizard = Wizard()) {
    if (std::optional<TtlDirection> answer = wizard->ExecutePage(Name())) {
      if (*answer == TtlDirection::tldCancel) throw CancelError();
      return *answer;
    }
  }
  throw Error(FCard.Caption);
}

}  // namespace ferry
