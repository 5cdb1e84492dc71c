// The saved configuration of a product (UnInstall.cfg) and the reboot context (RebootContext.cfg).
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "package/crypt.h"
#include "platform/locked_files.h"

namespace ferry {

namespace {

constexpr wchar_t c_SetupPassword[] = L"SetupPassword";
// Marks a saved answer that is kept encrypted: the name of the variable follows it.
constexpr wchar_t c_SecretMark = L'*';

}  // namespace

std::wstring TInstaller::ProductConfigFile(const std::wstring& name) {
  std::wstring productId = FVariables ? FVariables->GetText(L"ProductID") : std::wstring();
  // Without a product there is no folder of it: the installer folder itself is never written.
  if (productId.empty()) return L"";
  return FVariables->Expand(L"$(SYSTEMROOT)\\Installer\\") + productId + L"\\" + name;
}

void TInstaller::AddCFG(const std::wstring& id, bool secret) {
  if (secret) FSecretCFG.insert(VariableKey(id));
  for (const auto& known : FCFG)
    if (VariableKey(known) == VariableKey(id)) return;
  FCFG.push_back(id);
}

bool TInstaller::RebootPending() {
  // An uninstallation continues from its log alone; only an installation needs its variables back.
  return FPlayer && FPlayer->RebootNeeded() && !FPlayer->IsFeatureOn(L"UnInstalling");
}

void TInstaller::StoreCFG() {
  std::wstring setupFile = FVariables->GetText(L"SetupFile");
  if (setupFile.empty() || !FileSystem().FileExists(setupFile)) return;
  std::wstring cfgName = ProductConfigFile(L"UnInstall.cfg");
  if (cfgName.empty()) return;
  {
    ItlStreamPtr cfg = TtlStream::Create(cfgName, ssStorer, c_ToggleSize);
    for (const auto& id : FCFG) {
      std::wstring value = FVariables->GetText(id);
      if (FSecretCFG.count(VariableKey(id)) && !value.empty()) {
        std::wstring encrypted;
        TCryptResult code = DoDualEncrypt(value, FVariables->GetText(L"ProductID"), encrypted);
        if (code != c_CryptOk) throw Error(Format(L"Failed to encrypt the value of \"%s\". Error : %d", {id, code}));
        cfg->WriteWideStr(c_SecretMark + id);
        cfg->WriteWideStr(encrypted);
        continue;
      }
      cfg->WriteWideStr(id);
      cfg->WriteWideStr(value);
    }
    // Only the password that opened the package: a mistyped one would lock the product's next runs out.
    const std::wstring& password = FPackagePassword;
    if (!password.empty()) {
      std::wstring encrypted;
      TCryptResult code = DoDualEncrypt(password, FVariables->GetText(L"ProductID"), encrypted);
      if (code != c_CryptOk) throw Error(Format(L"Failed to encrypt the setup password. Error : %d", {code}));
      cfg->WriteWideStr(L"");
      cfg->WriteWideStr(encrypted);
    }
  }
  if (RebootPending()) {
    // Every variable but the secrets: they are kept encrypted in UnInstall.cfg, which the next run
    // reads first.
    TtlVariables context;
    FVariables->ForEach([&](const std::wstring& name, const std::wstring& value) {
      std::wstring key = VariableKey(name);
      if (key != VariableKey(c_SetupPassword) && !FSecretCFG.count(key)) context.SetValue(name, Variant(value));
    });
    ItlStreamPtr file = TtlStream::Create(ProductConfigFile(L"RebootContext.cfg"), ssStorer, c_ToggleSize);
    context.Save(*file);
  }
}

void TInstaller::ReStoreCFG() {
  FSavedPassword.clear();
  FCFG.clear();
  FSecretCFG.clear();
  FRestored = std::make_shared<TtlVariables>();
  std::wstring cfgName = ProductConfigFile(L"UnInstall.cfg");
  if (cfgName.empty()) return;
  if (FileSystem().FileExists(cfgName)) {
    ItlStreamPtr cfg = TtlStream::Create(cfgName, ssLoader, c_ToggleSize);
    while (cfg->RemainSize() > 0) {
      std::wstring name = cfg->ReadWideStr();
      std::wstring value = cfg->ReadWideStr();
      bool secret = !name.empty() && name.front() == c_SecretMark;
      if (secret) {
        // One of another product, or damaged: the answer is asked for again, as if never given.
        std::wstring clear;
        name.erase(0, 1);
        if (DoDualDecrypt(value, FVariables->GetText(L"ProductID"), clear) != c_CryptOk) clear.clear();
        HideInLog(clear);
        value = clear;
      }
      if (!name.empty()) {
        FVariables->SetValue(name, Variant(value));
        FRestored->SetValue(name, Variant(value));
        AddCFG(name, secret);
        continue;
      }
      std::wstring password;
      if (DoDualDecrypt(value, FVariables->GetText(L"ProductID"), password) != c_CryptOk) password.clear();
      HideInLog(password);
      // Tried when the command line gives none (the command line wins).
      FSavedPassword = password;
    }
  }
  // The context belongs to the run that continues after the reboot. Any other run (one started
  // while the reboot is still pending, say) must leave it for that one.
  if (!FCMDVariables->Exists(L"Continue") && !FCMDVariables->Exists(L"UpdateAfterReboot")) return;
  std::wstring contextName = ProductConfigFile(L"RebootContext.cfg");
  if (FileSystem().FileExists(contextName)) {
    {
      ItlStreamPtr context = TtlStream::Create(contextName, ssLoader, c_ToggleSize);
      FVariables->Load(*context);
      context->SetPos(0);
      FRestored->Load(*context);
    }
    // Gone at once, so that a reboot asked for again in this run writes a context of its own.
    if (!FileSystem().RemoveFile(contextName)) platform::RemoveLocked(contextName, false);
  }
}

}  // namespace ferry
