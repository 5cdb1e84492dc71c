#include "operations/install.h"

#include <cwchar>

#include "engine/player.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/local_time.h"
#include "foundation/text.h"
#include "operations/file.h"
#include "operations/product_services.h"
#include "operations/registry_op.h"
#include "operations/registry_services.h"
#include "platform/command_line.h"

namespace ferry {

namespace {

bool VarBool(ItlVariables& vars, const wchar_t* name, bool def) {
  return vars.GetValueDef(name, Variant(def)).ToBool();
}

std::wstring VarStr(ItlVariables& vars, const wchar_t* name) { return vars.GetValueDef(name, Variant(L"")).ToString(); }

int32_t VarInt(ItlVariables& vars, const wchar_t* name) {
  std::wstring text = Trim(VarStr(vars, name));
  return text.empty() ? 0 : ToInteger(text);
}

// Today as deployment tools read an installation date: yyyymmdd, local time.
std::wstring Today() {
  std::tm local = LocalTimeNow();
  wchar_t text[16];
  std::wcsftime(text, 16, L"%Y%m%d", &local);
  return text;
}

}  // namespace

std::wstring DisplayVersionOf(ItlVariables& vars) {
  std::wstring full = Trim(VarStr(vars, L"FullVersion"));
  if (!full.empty()) return full;
  return std::to_wstring(VarInt(vars, L"Major")) + L"." + std::to_wstring(VarInt(vars, L"Minor")) + L"." +
         std::to_wstring(VarInt(vars, L"Build"));
}

int32_t LanguageOf(ItlVariables& vars) {
  std::wstring text = Trim(VarStr(vars, L"Language"));
  if (text.empty()) return 1033;
  if (text.size() > 5 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
    throw Error(Format(L"The variable Language is no Windows language identifier (a number such as 1033): \"%s\"",
                       {text}));
  return ToInteger(text);
}

std::wstring InstalledEntryPath(ItlVariables& vars) {
  std::wstring path = vars.GetValue(L"CurrentRegPath").ToString();
  std::wstring trimmed = TrimRight(path, L"\\");
  if (trimmed.empty() || SameText(trimmed.substr(trimmed.rfind(L'\\') + 1), L"Uninstall"))
    throw Error(Format(L"The installed-programs entry \"%s\" names no product.", {path}));
  return trimmed;
}

void TInstall::CollectData(ItlVariables& vars) {
  vars.SetValue(L"CurrentRegPath", Variant(UninstallKey(VarStr(vars, L"ProductID"))));
  vars.SetValue(L"SetupFile", Variant(vars.Expand(L"$(SetupPath)\\Setup_PL.exe")));
  auto services = ProductServices();
  vars.SetValue(L"ComputerName", Variant(services->ComputerName(TComputerName::cnDnsHost)));
  vars.SetValue(L"ComputerDomain", Variant(services->ComputerName(TComputerName::cnDnsDomain)));
  vars.SetValue(L"ComputerAddress", Variant(services->ComputerName(TComputerName::cnPhysicalFullyQualified)));
}

void TInstall::Execute(IimScenarioPlayer& player) {
  ItlVariables& vars = player.Vars();
  if (VarBool(vars, L"PatchMode", false)) return;  // the children are skipped with the record
  auto services = ProductServices();
  if (services->InstalledIsLegacy()) {
    player.SetDescription(L"Uninstalling the earlier version of the product. This may take several minutes.");
    services->UnInstallIncompatibles();
    if (player.IsCancelled()) return;
  }
  const std::wstring key = InstalledEntryPath(vars);
  {
    std::lock_guard guard(FLock);
    FRegPath = key;
  }
  // A user's list of installed programs may not exist yet: what this entry made goes with it, after it.
  RecordCreatedKeys(player, key.substr(0, key.rfind(L'\\')));
  player.AddOperationByStr(L"UnInstall:{}");

  player.SetDescription(L"Adding the installation data to the register");
  auto reg = RegistryServices();
  // An empty value would only show as an empty column in the installed-programs list and the tools
  // that read it.
  auto str = [&](const wchar_t* name, const std::wstring& value) {
    if (!value.empty()) reg->WriteStr(key, name, value);
  };
  auto num = [&](const wchar_t* name, int32_t value) { reg->WriteInt(key, name, value); };
  const std::wstring setupFile = VarStr(vars, L"SetupFile");
  str(L"Bits", VarStr(vars, L"Bits"));
  str(L"Publisher", VarStr(vars, L"CompanyFull"));
  str(L"DisplayName", VarStr(vars, L"DisplayName"));
  str(L"Product", VarStr(vars, L"Product"));
  str(L"InstallLocation", VarStr(vars, L"InstallPath"));
  num(L"VersionMajor", VarInt(vars, L"Major"));
  num(L"VersionMinor", VarInt(vars, L"Minor"));
  num(L"VersionBuild", VarInt(vars, L"Build"));
  // The program always in quotation marks, so that the system cannot take a shorter path for it.
  // A package that installs for all users and for one user alike tells its stored copy which one to remove.
  const std::wstring scope = player.Scope().Switch();
  str(L"UninstallString", platform::QuoteProgram(setupFile) + L" -UnInstall" + scope);
  str(L"QuietUninstallString", platform::QuoteProgram(setupFile) + L" -SilentUnInstall" + scope);
  str(L"ModifyPath", setupFile);
  std::wstring icon = VarStr(vars, L"ProductIcon");
  str(L"DisplayIcon", icon.empty() ? setupFile : icon);
  str(L"HelpLink", VarStr(vars, L"SupportLink"));
  str(L"HelpTelephone", VarStr(vars, L"SupportTelephone"));
  str(L"InstallSource", VarStr(vars, L"SetupPath"));
  str(L"DisplayVersion", DisplayVersionOf(vars));
  num(L"Language", LanguageOf(vars));
  str(L"URLInfoAbout", VarStr(vars, L"CompanySite"));
  str(L"InstallDate", Today());
  if (VarBool(vars, L"NoModify", false)) num(L"NoModify", 1);
  if (VarBool(vars, L"NoRepair", false)) num(L"NoRepair", 1);
  if (VarBool(vars, L"HideInstallation", false)) num(L"SystemComponent", 1);

  player.SetDescription(L"Storing setup file");
  if (!SameText(setupFile, ProgramPath())) {
    player.AddTask(
        [services, setupFile] {
          ItlStreamPtr self = services->SelfStream();
          std::wstring folder = FolderOf(setupFile);
          if (!folder.empty()) FileSystem().ForceDirectories(folder);
          self->Lock();
          try {
            int64_t position = self->GetPos();
            self->SetPos(0);
            self->SaveToFile(setupFile);
            self->SetPos(position);
          } catch (...) {
            self->UnLock();
            throw;
          }
          self->UnLock();
        },
        player.Description());
  }
  player.ExecuteChildOperations(false);
}

void TInstall::OnFinish(IimScenarioPlayer& player) {
  std::optional<std::wstring> key;
  {
    std::lock_guard guard(FLock);
    key.swap(FRegPath);
  }
  // A run that failed before its finish leaves the path behind for the next run of this process, its
  // rollback, which has removed the entry by then: the size must not bring the entry back.
  auto reg = RegistryServices();
  if (key && reg->Exists(*key, L"", TRegView::rvDefault))
    reg->WriteInt(*key, L"EstimatedSize", static_cast<int32_t>(player.DataProceed() / 1024));
}

void TUnInstall::Parse(IimOperationInfo&, const ItlStreamPtr& stream) { stream->WriteBln(true); }

void TUnInstall::Execute(IimScenarioPlayer& player) {
  player.SetDescription(L"Removing the installation data from the register");
  player.Data()->ReadBln();
  RegistryServices()->Remove(InstalledEntryPath(player.Vars()), L"");
}

}  // namespace ferry
