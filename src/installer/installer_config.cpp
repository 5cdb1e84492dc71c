// The saved configuration of a product (UnInstall.cfg) and the reboot context (RebootContext.cfg).
#include <algorithm>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "foundation/literal_text.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "package/crypt.h"
#include "platform/data_protection.h"
#include "platform/locked_files.h"

namespace ferry {

namespace {

constexpr wchar_t c_SetupPassword[] = L"SetupPassword";
// Marks a saved secret: the name of the variable follows it, none for the setup password. The value is the
// hexadecimal text of the system's machine-scope protection of the secret's UTF-8 bytes, bound to the product ID;
// the file that holds it admits only administrators and the system.
constexpr wchar_t c_ProtectedMark = L'#';
// How earlier setups marked a secret answer (the setup password had an empty name): encrypted under a pass phrase
// built into the program, which anyone with a copy of it could read. Still read, never written.
constexpr wchar_t c_LegacySecretMark = L'*';

std::string EntropyOf(const std::wstring& productId) { return ToUtf8(LowerCase(productId)); }

std::wstring ProtectSecret(const std::wstring& value, const std::wstring& productId) {
  std::string clear = ToUtf8(value);
  std::string blob = platform::DataProtection().Protect(clear, EntropyOf(productId));
  std::fill(clear.begin(), clear.end(), '\0');
  return BufToHexString(reinterpret_cast<const uint8_t*>(blob.data()), int64_t(blob.size()));
}

// Empty when the text is no protected secret of this product on this machine: the answer is asked for again.
std::wstring UnprotectSecret(const std::wstring& text, const std::wstring& productId) {
  if (text.empty() || text.size() % 2 != 0 || text.find_first_not_of(L"0123456789ABCDEFabcdef") != std::wstring::npos)
    return L"";
  std::string blob(text.size() / 2, '\0');
  HexStringToBuffer(text, reinterpret_cast<uint8_t*>(blob.data()), blob.size());
  std::optional<std::string> clear = platform::DataProtection().Unprotect(blob, EntropyOf(productId));
  if (!clear) return L"";
  std::wstring value = FromUtf8(*clear);
  std::fill(clear->begin(), clear->end(), '\0');
  return value;
}

// A secret of an earlier setup; empty when it does not decrypt under this product ID.
std::wstring LegacySecret(const std::wstring& text, const std::wstring& productId) {
  std::wstring clear;
  if (DoDualDecrypt(text, productId, clear) != c_CryptOk) clear.clear();
  return clear;
}

}  // namespace

std::wstring TInstaller::ProductConfigFile(const std::wstring& name) {
  std::wstring productId = FVariables ? FVariables->GetText(L"ProductID") : std::wstring();
  // Without a product there is no folder of it: the installer folder itself is never written.
  if (productId.empty()) return L"";
  return FVariables->Expand(FScope.SetupRoot() + L"\\") + productId + L"\\" + name;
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
    // Built in memory and written in one piece into a file that only administrators and the system can open
    // (the user, for a product of that user's own).
    std::wstring productId = FVariables->GetText(L"ProductID");
    ItlStreamPtr cfg = TtlStream::Create();
    for (const auto& id : FCFG) {
      std::wstring value = FVariables->GetText(id);
      if (FSecretCFG.count(VariableKey(id)) && !value.empty()) {
        cfg->WriteWideStr(c_ProtectedMark + id);
        cfg->WriteWideStr(ProtectSecret(value, productId));
        continue;
      }
      cfg->WriteWideStr(id);
      cfg->WriteWideStr(value);
    }
    // Only the password that opened the package: a mistyped one would lock the product's next runs out.
    const std::wstring& password = FPackagePassword;
    if (!password.empty()) {
      cfg->WriteWideStr(std::wstring(1, c_ProtectedMark));
      cfg->WriteWideStr(ProtectSecret(password, productId));
    }
    cfg->SetPos(0);
    platform::WriteAdminOnlyFile(cfgName, cfg->ReadStrBuf(cfg->Get_Size()), FScope.PerUser());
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
    std::wstring productId = FVariables->GetText(L"ProductID");
    while (cfg->RemainSize() > 0) {
      std::wstring name = cfg->ReadWideStr();
      std::wstring value = cfg->ReadWideStr();
      // One of another product or machine, or damaged: the secret is asked for again, as if never given.
      bool secret = false;
      if (!name.empty() && name.front() == c_ProtectedMark) {
        secret = true;
        name.erase(0, 1);
        value = UnprotectSecret(value, productId);
      } else if (name.empty() || name.front() == c_LegacySecretMark) {
        secret = true;
        if (!name.empty()) name.erase(0, 1);
        value = LegacySecret(value, productId);
      }
      if (secret) HideInLog(value);
      if (!name.empty()) {
        // A saved answer is data, as it was when it was given.
        FVariables->SetValue(name, Variant(LiteralText(value)));
        FRestored->SetValue(name, Variant(LiteralText(value)));
        AddCFG(name, secret);
        continue;
      }
      // Tried when the command line gives none (the command line wins).
      FSavedPassword = value;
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
