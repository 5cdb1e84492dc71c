/*
 * Decides what stops the setup and turns the first such condition into the page's card. Check asks
 * LockedProcess, then CheckRequiredSoftware, then the installed product's compatibility, the
 * single-instance object and patch mode, in that order, keeping the first failure. The page runs
 * Check when deciding whether it shows, and WaitFor hands the kept card's page to the wizard.
 */
#include "installer/preconditions.h"

#include <optional>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "operations/file.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace ferry {

// Both lists are joined by a semicolon: KeyFile app.exe and Processes svc.exe;tool.exe give
// app.exe;svc.exe;tool.exe, and blank pieces, such as both sides of a lone semicolon, are skipped.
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
    // The first running match ends the search; ModulePathEx answers when ModulePath yields
    // nothing.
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
    // A record is ID|name|version: ID|Runtime|4.8 wants that ID installed with a version starting
    // 4.8, compared without case, so 4.8.1 passes and 4.7 fails.
    std::vector<std::wstring> fields = Split(piece, L"|");
    std::wstring id = fields.empty() ? L"" : fields[0];
    name = fields.size() > 1 ? fields[1] : L"";
    std::wstring version = fields.size() > 2 ? fields[2] : L"";
    if (id.empty()) throw Error(L"The ID of the required application must not be empty.");
    TSetupInfo installed = FInstaller.GetInstalledInfo(id);
    // An installed application is named by its own product and the wanted version, a missing one
    // by the record's name.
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
  // Cleared first, so an empty caption at the end means every condition held.
  card = {};
  FLockedProcess = LockedProcess();
  std::wstring required;
  if (!FLockedProcess.empty()) {
    std::wstring name = FileNameOf(FLockedProcess);
    card = {Format(Tr(L"%s is running."), {name}), Format(Tr(L"Click to fix it (%s will be closed)."), {name}), true};
  } else if (!CheckRequiredSoftware(required)) {
    card = {Format(Tr(L"%s is not found"), {required}),
            Format(Tr(L"Close this wizard, set up %s, and then run this installer again"), {required})};
  } else {
    TSetupInfo installed = FInstaller.InstalledInfo();
    ItlVariables& vars = FInstaller.Variables();
    if (installed.HasID() && installed.Compatible == TCompatible::cmFuture && !HasSwitch(L"SkipFutureVersion")) {
      card = {Format(Tr(L"The newer version of %s is installed"), {installed.Title()}),
              Tr(L"Failed to install the older version of the product.")};
    } else if (installed.HasID() && installed.Compatible == TCompatible::cmIncompatible) {
      card = {Format(Tr(L"Incompatible %s is installed"), {installed.Title()}), Tr(L"Uninstall this product to proceed")};
    } else if (!platform::CheckSingleInstance(c_SingleInstanceName) &&
               !ToBoolean(vars.GetText(L"SkipCheckSingleInstance", L"False")) && !IsHelp()) {
      // Another holder of the single-instance name stops the run unless SkipCheckSingleInstance
      // reads true or help was asked for.
      card = {Tr(L"The installation process has already started"), Tr(L"Waiting for the installation to complete ...")};
    } else if (ToBoolean(vars.GetText(L"PatchMode", L"False")) && !installed.HasID()) {
      card = {Format(Tr(L"The compatible version of %s is not installed"), {FInstaller.Current().Title()}),
              Tr(L"Failed to install the patch without having the compatible version of the product.")};
    }
  }
  return card.Caption.empty();
}

// Answers true, so the page is shown, when a condition fails; FCard then keeps that condition's
// card for WaitFor and Card.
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
      // A cancel becomes CancelError; with no wizard, or a wizard without this page, the card's
      // caption is raised.
      if (*answer == TtlDirection::tldCancel) throw CancelError();
      return *answer;
    }
  }
  throw Error(FCard.Caption);
}

}  // namespace ferry
