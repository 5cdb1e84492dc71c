// The variables every scenario relies on, set once the project data is loaded.

#include "engine/registry.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "operations/file.h"
#include "platform/folder_list.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace ferry {

namespace {

void AppendItem(std::wstring& list, const std::wstring& item) {
  if (list.empty()) list = item;
  else if (list.back() == L';') list += item;
  else list += L";" + item;
}

}  // namespace

void TInstaller::InitVariables(ItlStream& blockB) {
  FVariables->Load(blockB);
  // What the earlier run saved (the answers of its stages, all of its variables before a reboot) was read
  // before the project's values arrived, and overrides them.
  if (FRestored)
    FRestored->ForEach([this](const std::wstring& name, const std::wstring& value) {
      FVariables->SetValue(name, Variant(value));
    });
  // The command line overrides the environment and both override the project's values.
  platform::LoadEnviromentVariables(*FVariables);
  const bool hadLanguage = FVariables->Exists(L"Language");
  const std::wstring language = FVariables->GetValueDef(L"Language", Variant(L""), false).ToString();
  FVariables->LoadFromCommandLine();
  // -Language=<tag> chose the wizard's language; the variable keeps the installed-programs entry's number.
  std::wstring given = FVariables->GetValueDef(L"Language", Variant(L""), false).ToString();
  if (hadLanguage || !given.empty())
    if (Trim(given).find_first_not_of(L"0123456789") != std::wstring::npos)
      FVariables->SetValue(L"Language", Variant(language));
  FVariables->SetValue(L"WizardLanguage", Variant(FWizardLanguage));

  // The project's own folder, for a run that changes from a per-user installation to one for all users.
  FMachineInstallPath = FVariables->GetText(L"InstallPath");
  FVariables->SetValue(L"STARTMENU", Variant(FScope.StartMenu()));
  FVariables->SetValue(L"SetupPath", Variant(FScope.SetupRoot() + L"\\$(PRODUCTID)"));
  FVariables->SetValue(L"InstallLog", Variant(FScope.SetupRoot() + L"\\$(PRODUCTID)\\UnInstall.log"));
  FVariables->SetValue(L"PRODUCTMENU", Variant(L"$(STARTMENU)\\Programs\\$(COMPANY)\\$(PRODUCT) $(Major)"));
  FVariables->SetValue(L"ApplicationHandle", Variant(int32_t(0)));
  FVariables->SetValue(L"SetupName", Variant(FileNameOf(ProgramPath())));
  FVariables->SetValue(L"Silent", Variant(IsSilent()));
  FVariables->SetValue(L"EncryptedInstallation",
                       Variant(!FVariables->GetValueDef(L"SetupPassword", Variant(L""), false).ToString().empty()));

  TSetupInfo installed = InstalledInfo();
  if (installed.HasID() && installed.Compatible != TCompatible::cmIncompatible && !installed.Path.empty()) {
    Log(L"Use the previous path of the application folder");
    FVariables->SetValue(L"InstallPath", Variant(installed.Path));
  } else {
    std::wstring required = FVariables->GetText(L"Required");
    if (!required.empty()) {
      std::wstring first = Split(Split(required, L";").front(), L"|").front();
      TSetupInfo other = GetInstalledInfo(first);
      if (other.HasID()) FVariables->SetValue(L"InstallPath", Variant(other.Path));
    }
  }
  std::wstring log = LogFileName();
  FVariables->SetValue(L"LogPath",
                       Variant(log.empty() ? std::wstring() : FolderOf(log)));
  FVariables->SetValue(L"_Var_RetryCount", Variant(L"1"));
  FVariables->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  FVariables->SetValue(L"_Var_AfterFail", Variant(L""));
  InitUsersFolder();
}

void TInstaller::InitUsersFolder() {
  std::wstring users, folders, roots, keys;
  const std::wstring profiles = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
  try {
    for (const std::wstring& key : platform::EnumRegistryKeys(profiles, false)) {
      std::wstring image = platform::ReadRegistry(key, L"ProfileImagePath", L";");
      AppendItem(users, FileNameOf(TrimRight(image, L"\\/")));
    }
  } catch (const Error&) {
  }
  const std::wstring base = FVariables->Expand(L"$(SystemDrive)\\Users");
  for (const auto& entry : platform::ListFolderEntries(base)) {
    if (!entry.IsFolder || Same(entry.Name, {L"Public", L"Default"})) continue;
    const std::wstring p = base + L"\\" + entry.Name;
    AppendItem(folders, p + L"\\AppData\\Local");
    AppendItem(folders, p + L"\\AppData\\Roaming");
    AppendItem(roots, p);
  }
  try {
    for (const std::wstring& key : platform::EnumRegistryKeys(L"HKEY_USERS", false)) AppendItem(keys, key);
  } catch (const Error&) {
  }
  FVariables->SetValue(L"Users", Variant(users));
  FVariables->SetValue(L"UserFolders", Variant(folders));
  FVariables->SetValue(L"UserRootFolders", Variant(roots));
  FVariables->SetValue(L"UserKeys", Variant(keys));
}

void TInstaller::InitVariableSources() {
  // The collectors run here, one after another, before any scenario asks for their variables; one that
  // fails contributes nothing.
  for (const auto& [name, source] : VariableSources().Items()) {
    try {
      source->CollectData(*FVariables);
    } catch (const Error& e) {
      Log(L"Data source " + name + L": " + e.Message());
    }
  }
}

}  // namespace ferry
