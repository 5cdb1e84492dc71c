/*
 * Registers a browser extension for Chrome or Edge through the registry. Parse writes the record's
 * seven fields; Execute reads them back in the same order, derives the keys with InitKeys, and
 * either writes the host key and the extension, with an undo that removes them, or removes them. A
 * Policy extension goes into the browser's policy lists and falls back to third-party values
 * marked AsAlternative when that fails; uninstallation reads that mark to choose what to remove.
 */
#include "operations/browser_extension.h"

#include <functional>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/integration_services.h"
#include "operations/product_services.h"
#include "operations/registry_op.h"
#include "operations/registry_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// Execute and InitKeys compare these names without case.
const std::vector<Variant> c_Browsers = {L"Chrome", L"Edge"};
const std::vector<Variant> c_Sources = {L"Policy", L"ThirdParty"};

// One record's fields in payload order, and the registry keys of its browser.
struct TExtension {
  std::wstring Action, Browser, ID, Source, UpdateURL, HostKey, HostApp;
  std::wstring PolicyKey, ForceListKey, WhiteListKey, WhiteListKeyOld, ExtensionKey, HostKeyPath;

  // The setup writes in the registry's 32-bit view, which puts the browser's own keys below
  // WOW6432Node on a 64-bit Windows by itself.
  void InitKeys() {
    // An empty host key would name the browser's own key, which the removal deletes as a whole.
    if (Trim(ID).empty()) throw Error(L"The browser extension has no ID.");
    // Backslashes and spaces are trimmed from both ends, so a key made of them alone is refused
    // while Native\Host passes.
    if (TrimLeft(TrimRight(HostKey, L"\\ "), L"\\ ").empty())
      throw Error(Format(L"The host key \"%s\" of the browser extension %s names no key.", {HostKey, ID}));
    std::wstring browser;
    if (SameText(Browser, L"Chrome")) browser = L"Google\\Chrome\\";
    else if (SameText(Browser, L"Edge")) browser = L"Microsoft\\Edge\\";
    else throw Error(L"Browser " + Browser + L" is not supported by this operation.");
    // For Edge and ID x, PolicyKey is HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Microsoft\Edge\,
    // ExtensionKey ends in SOFTWARE\Microsoft\Edge\Extensions\x, and HostKeyPath is the software
    // key followed by HostKey.
    const std::wstring software = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + browser;
    PolicyKey = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\" + browser;
    ForceListKey = PolicyKey + L"ExtensionInstallForcelist";
    WhiteListKey = PolicyKey + L"ExtensionInstallAllowlist";
    WhiteListKeyOld = PolicyKey + L"ExtensionInstallWhitelist";
    ExtensionKey = software + L"Extensions\\" + ID;
    HostKeyPath = software + HostKey;
  }
};

// A failed refresh is only logged: an exception from the services counts the same as a false
// answer, and nothing is raised.
void RefreshPolicy(IimIntegrationServices& services) {
  bool refreshed = false;
  try {
    refreshed = services.RefreshPolicy();
  } catch (const std::exception&) {
  }
  if (!refreshed) ProductServices()->Log(L"Failed to automatically refresh Group Policy.");
}

// Changes the policy lists and asks the system to apply them; a failure is logged and answered false.
bool ChangePolicy(IimIntegrationServices& services, const std::function<void()>& change, const std::wstring& failure) {
  try {
    change();
  } catch (const std::exception&) {
    ProductServices()->Log(failure);
    return false;
  }
  // The refresh runs only after the change succeeded; its own failure does not make the answer
  // false.
  RefreshPolicy(services);
  return true;
}

bool AddPolicyExtension(IimIntegrationServices& services, const TExtension& e) {
  return ChangePolicy(
      services,
      [&] {
        // The list under its former name is cleaned where it exists, never created.
        if (RegistryServices()->Exists(e.WhiteListKeyOld, L""))
          services.RemoveRecordWithValue(e.WhiteListKeyOld, e.ID);
        // The force list gets ID;UpdateURL, the allow list the ID alone; the old list only loses
        // the ID.
        services.AddOrderedRecord(e.ForceListKey, e.ID + L";" + e.UpdateURL);
        services.AddOrderedRecord(e.WhiteListKey, e.ID);
      },
      L"Failed to install browser extension with ID " + e.ID + L" through Group Policy.");
}

bool RemovePolicyExtension(IimIntegrationServices& services, const TExtension& e) {
  return ChangePolicy(
      services,
      [&] {
        // Entries are removed by their exact text, built from the same ID and UpdateURL as at
        // installation.
        services.RemoveRecordWithValue(e.ForceListKey, e.ID + L";" + e.UpdateURL);
        services.RemoveRecordWithValue(e.WhiteListKey, e.ID);
      },
      L"Failed to remove browser extension with ID " + e.ID + L" from Group Policy.");
}

bool AddThirdPartyExtension(const TExtension& e, const std::wstring& version, bool alternative) {
  try {
    auto reg = RegistryServices();
    reg->WriteStr(e.ExtensionKey, L"Version", version);
    reg->WriteStr(e.ExtensionKey, L"update_url", e.UpdateURL);
    // AsAlternative 1 marks values written in place of a failed policy install; uninstallation
    // reads it.
    if (alternative) reg->WriteInt(e.ExtensionKey, L"AsAlternative", 1);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RemoveThirdPartyExtension(const TExtension& e) {
  try {
    auto reg = RegistryServices();
    // The first delete that raises ends the loop, leaving the later values in place and answering
    // false.
    for (const wchar_t* name : {L"Version", L"update_url", L"AsAlternative"}) reg->DeleteValue(e.ExtensionKey, name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TBrowserExtension::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring browser = info.GetEnumValue(L"BrowserName", c_Browsers).ToString();
  std::wstring id = info.GetValueDef(L"ID", Variant::Null(), false, false).ToString();
  std::wstring source = info.GetEnumValue(L"Source", c_Sources).ToString();
  std::wstring url = info.GetValueDef(L"UpdateURL", Variant::Null(), false, false).ToString();
  Msg(action + L" extension with ID " + id + L" and update url " + url + L" to " + browser + L" as " + source,
      TMessageType::mtNormal, true);
  // Payload order is action, browser, ID, source, URL, host key, host app, as Execute reads it.
  for (const auto& field : {action, browser, id, source, url}) stream->WriteWideStr(field);
  stream->WriteWideStr(info.GetValueDef(L"HostKey", Variant::Null(), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"HostApp", Variant::Null(), false, false).ToString());
}

void TBrowserExtension::Execute(IimScenarioPlayer& player) {
  TExtension e;
  for (std::wstring* field : {&e.Action, &e.Browser, &e.ID, &e.Source, &e.UpdateURL, &e.HostKey, &e.HostApp})
    *field = player.ReadExpandedStr();
  // The extension's version is the variable Version, empty when unset.
  const std::wstring version = player.Vars().GetValueDef(L"Version", Variant(L"")).ToString();
  player.SetDescription(e.Action + L" extension with id " + e.ID + L" to browser " + e.Browser + L" with source " +
                        e.Source);
  auto services = IntegrationServices();
  // InitKeys raises on a missing ID, an empty host key or an unknown browser, before any registry
  // change.
  e.InitKeys();
  const bool policy = SameText(e.Source, L"Policy");
  auto reg = RegistryServices();

  if (SameText(e.Action, L"Install")) {
    // Undone in reverse: the registration goes first, then the keys it created, each once empty.
    for (const auto& key : {e.HostKeyPath, e.ExtensionKey, e.ForceListKey, e.WhiteListKey})
      RecordCreatedKeys(player, key);
    // The undo repeats this record with Action UnInstall, so it removes the host key and the
    // extension as a scripted uninstall would.
    std::wstring undo = L"BrowserExtension : {Action : \"UnInstall\"";
    const std::pair<const wchar_t*, const std::wstring*> fields[] = {
        {L"BrowserName", &e.Browser}, {L"ID", &e.ID}, {L"Source", &e.Source},
        {L"UpdateURL", &e.UpdateURL}, {L"HostKey", &e.HostKey}, {L"HostApp", &e.HostApp}};
    for (const auto& [name, value] : fields) undo += std::wstring(L" ") + name + L" : " + UndoValue(*value);
    player.AddOperationByStr(undo + L"}");
    // The host key's default value holds the host application.
    reg->WriteStr(e.HostKeyPath, L"", e.HostApp);
    // Third-party values are written unless Source is Policy; a policy install that fails falls
    // back to them with the AsAlternative mark.
    if (!policy) AddThirdPartyExtension(e, version, false);
    else if (!AddPolicyExtension(*services, e)) AddThirdPartyExtension(e, version, true);
  } else if (SameText(e.Action, L"UnInstall")) {
    reg->Remove(e.HostKeyPath, L"");
    // Policy lists are cleaned only for a Policy source whose install was not the fallback; the
    // third-party values are deleted in every case.
    if (policy && reg->ReadInt(e.ExtensionKey, L"AsAlternative", 0) != 1) RemovePolicyExtension(*services, e);
    RemoveThirdPartyExtension(e);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {e.Action}));
  }
}

}  // namespace ferry
