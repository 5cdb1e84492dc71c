/*
 * Provides the default product services and the lock-guarded shared instance that ProductServices
 * creates lazily and SetProductServices replaces. The defaults read a product's entry from the
 * installed-programs list in the registry, and this package's version from the variables.
 * GetInstalledInfo tries the native key in the 64-bit view first, then the 32-bit key, and answers
 * from the first one that exists.
 */
#include "operations/product_services.h"

#include <mutex>

#include "foundation/console.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "operations/registry_services.h"

namespace ferry {

namespace {
std::mutex g_Lock;
std::shared_ptr<IimProductServices> g_Services;

// A display name without its version: digits, points and double blanks become blanks.
std::wstring FixUpTitle(std::wstring name) {
  // Each piece is replaced and the result trimmed in this order; e.g. "Tool 2.5" loses the 2, then
  // the 5, then the point, and trims to "Tool".
  for (const wchar_t* piece : {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L".", L"  "})
    name = Trim(ReplaceAll(name, piece, L" "));
  return name;
}
}  // namespace

std::wstring UninstallKey(const std::wstring& productId) {
  return L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productId;
}

std::wstring UninstallKey32(const std::wstring& productId) {
  return L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productId;
}

TInstalledProduct IimProductServices::GetInstalledInfo(const std::wstring& productId) {
  TInstalledProduct info;
  std::wstring id = Trim(productId);
  // A blank ID finds nothing, rather than testing the Uninstall key itself.
  if (id.empty()) return info;
  // The native list is read in the 64-bit view: without it a 32-bit setup would find only products
  // registered in the 32-bit branch, which the second key names already.
  const std::pair<std::wstring, platform::TRegView> keys[] = {
      {UninstallKey(id), platform::TRegView::rv64},
      {UninstallKey32(id), platform::TRegView::rvDefault},
  };
  auto reg = RegistryServices();
  for (const auto& entry : keys) {
    // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
    const std::wstring& key = entry.first;
    const platform::TRegView view = entry.second;
    // The key existing is enough: Exists becomes true even when its values are missing, and those
    // then take the defaults given below.
    if (!reg->Exists(key, L"", view)) continue;
    auto str = [&](const wchar_t* name, const std::wstring& def) { return reg->ReadStr(key, name, def, view); };
    auto num = [&](const wchar_t* name) { return std::to_wstring(reg->ReadInt(key, name, 0, view)); };
    info.Exists = true;
    std::wstring displayName = str(L"DisplayName", L"[Unknown product]");
    // A Product value wins; without one, the display name stripped of digits and points serves as
    // the product name.
    info.FileDesc.Product = str(L"Product", FixUpTitle(displayName));
    info.Path = TrimRight(str(L"InstallLocation", L""), L"\\");
    info.Installer = str(L"ModifyPath", L"");
    std::wstring fallback = num(L"VersionMajor") + L"." + num(L"VersionMinor") + L"." + num(L"VersionBuild") + L".0";
    info.FileDesc.SetVersionLenient(str(L"DisplayVersion", fallback));
    return info;
  }
  return info;
}

TtlFileDesc IimProductServices::Current(ItlVariables& vars) {
  TtlFileDesc desc;
  desc.SetVersionLenient(vars.GetValueDef(L"Major", Variant(L"0")).ToString() + L"." +
                         vars.GetValueDef(L"Minor", Variant(L"0")).ToString() + L"." +
                         vars.GetValueDef(L"Build", Variant(L"0")).ToString());
  return desc;
}

ItlStreamPtr IimProductServices::SelfStream() { return TtlStream::Create(ProgramPath(), ssLoader); }

void IimProductServices::Log(const std::wstring& text) { Msg(text, TMessageType::mtNormal, true); }

std::shared_ptr<IimProductServices> ProductServices() {
  std::lock_guard guard(g_Lock);
  if (!g_Services) g_Services = std::make_shared<IimProductServices>();
  return g_Services;
}

void SetProductServices(std::shared_ptr<IimProductServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
