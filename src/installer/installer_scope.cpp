// For whom the run installs: the package's offer, the command line's choice and the copies installed,
// and the variables that follow from the scope.
#include "foundation/catalog.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/scope_choice.h"
#include "platform/elevation.h"

namespace ferry {

platform::TUserFolders TInstaller::UserFolders() { return platform::CurrentUserFolders(); }

void TInstaller::ResolveScope() {
  // Stored by the builder in the header: known before any password, so that a run that must start
  // again elevated asks for nothing first.
  TScopeSupport supported = ParseScopeSupport(FVariables->GetText(L"InstallScopes"));
  std::wstring defaultText = FVariables->GetText(L"DefaultScope");
  TScopeKind fallback = defaultText.empty() ? TScopeKind::skMachine : ParseScopeKind(defaultText);
  auto given = [this](const wchar_t* name) {
    return FCMDVariables->Exists(name) &&
           ToBoolean(FCMDVariables->GetValueDef(name, Variant(L""), false).ToString());
  };
  TScopeRequest request{given(L"AllUsers"), given(L"CurrentUser")};
  FScopeGiven = request.AllUsers || request.CurrentUser;

  std::optional<TScopeKind> installedIn;
  if (supported == TScopeSupport::ssBoth && !request.AllUsers && !request.CurrentUser) {
    // A product installed for one of the two is repaired, upgraded or removed there.
    const std::wstring id = FVariables->GetText(L"ProductID");
    bool machine = GetInstalledInfo(id, TInstallScope::Machine(supported)).HasID();
    bool user = false;
    try {
      user = GetInstalledInfo(id, TInstallScope::User(UserFolders(), supported)).HasID();
    } catch (const Error&) {
    }
    if (machine != user) installedIn = machine ? TScopeKind::skMachine : TScopeKind::skUser;
  }
  TScopeKind kind = ChooseScope(supported, fallback, request, installedIn);
  FScope = kind == TScopeKind::skUser ? TInstallScope::User(UserFolders(), supported)
                                     : TInstallScope::Machine(supported);
  if (supported != TScopeSupport::ssMachine)
    Log(FScope.PerUser() ? L"Installation for the current user" : L"Installation for all users");
  if (!FScope.PerUser() && !platform::Elevation().IsElevated()) {
    // The copy names the scope itself, so that it cannot choose otherwise (an installed copy of the user's).
    std::vector<std::wstring> extra;
    if (supported == TScopeSupport::ssBoth && !request.AllUsers) extra.push_back(L"-AllUsers");
    ContinueElevated(extra);
  }
}

void TInstaller::ContinueElevated(const std::vector<std::wstring>& extra) {
  if (FElevatedCopy)
    throw ScopeError(L"The setup was started again to get administrator rights, but runs without them: the "
                     L"installation for all users cannot go on.");
  const std::vector<std::wstring>& own = ProcessArguments();
  std::vector<std::wstring> arguments(own.size() > 1 ? own.begin() + 1 : own.end(), own.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Log(L"Installing for all users needs administrator rights: the setup starts again with them.");
  if (FWizard)
    ExecInMainThread([this] { FWizard->StartActivity(L"Waiting for the setup with administrator rights"); });
  // On a task of its own, so that a wizard started on this thread keeps its window alive meanwhile.
  std::optional<uint32_t> code;
  TtlTasks::WaitFor([&] { code = platform::Elevation().RunElevated(ProgramPath(), arguments); }, {});
  if (!code) {
    // The log stays English; the user reads it in the wizard's language.
    const std::wstring text = Tr(
        L"Installing for all users needs administrator rights, and they were not given: the installation was "
        L"cancelled.");
    LogError(
        L"Installing for all users needs administrator rights, and they were not given: the installation was "
        L"cancelled.");
    if (IsSilent()) Msg(text, TMessageType::mtError);
    else AskDialog(TtlDialogType::dtError, L"", text, false);
    FExitCode = c_ExitCodeUserCancelled;
    throw CancelError();
  }
  Log(L"The setup with administrator rights ended with code " + std::to_wstring(*code) + L".");
  FExitCode = static_cast<int>(*code);
  throw CancelError();
}

void TInstaller::SetScope(TScopeKind kind) {
  if (kind == FScope.Kind()) return;
  FScope = kind == TScopeKind::skUser ? TInstallScope::User(UserFolders(), FScope.Supported())
                                     : TInstallScope::Machine(FScope.Supported());
  Log(FScope.PerUser() ? L"Installation for the current user" : L"Installation for all users");
  ApplyScope(false);
}

bool TInstaller::ScopeChoiceOpen() {
  return FScope.Supported() == TScopeSupport::ssBoth && !FScopeGiven && !InstalledInfo().HasID();
}

void TInstaller::ApplyScope(bool initial) {
  const std::wstring id = FVariables->GetText(L"ProductID");
  FVariables->SetValue(L"AllUsers", Variant(!FScope.PerUser()));
  FVariables->SetValue(L"CurrentUser", Variant(FScope.PerUser()));
  FVariables->SetValue(L"STARTMENU", Variant(FScope.StartMenu()));
  FVariables->SetValue(L"DesktopFolder", Variant(FScope.Desktop()));
  FVariables->SetValue(L"SetupPath", Variant(FScope.SetupRoot() + L"\\$(PRODUCTID)"));
  FVariables->SetValue(L"InstallLog", Variant(FScope.SetupRoot() + L"\\$(PRODUCTID)\\UnInstall.log"));
  FVariables->SetValue(L"SetupFile", Variant(FVariables->Expand(L"$(SetupPath)\\Setup_PL.exe")));
  FVariables->SetValue(L"CurrentRegPath", Variant(FScope.UninstallKey(id)));

  if (initial && !FScope.PerUser()) return;
  if (FCMDVariables->Exists(L"InstallPath")) return;
  TSetupInfo installed = InstalledInfo();
  if (installed.HasID() && installed.Compatible != TCompatible::cmIncompatible && !installed.Path.empty()) {
    FVariables->SetValue(L"InstallPath", Variant(installed.Path));
  } else if (FScope.PerUser()) {
    std::wstring own = FVariables->GetText(L"UserInstallPath");
    FVariables->SetValue(L"InstallPath",
                         Variant(own.empty() ? FScope.DefaultInstallPath(FVariables->GetText(L"Product")) : own));
  } else {
    FVariables->SetValue(L"InstallPath", Variant(FMachineInstallPath.value_or(L"")));
  }
}

}  // namespace ferry
