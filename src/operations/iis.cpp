/*
 * Publishes a folder as a local web application and undoes it. Parse writes action, site, app (the
 * site's name when empty) and pool for every action, plus six settings only for Install. Execute
 * reads them in that order. Install asks platform::CreateSite to create what is missing, grants
 * web access to the folder, then records an undo built from what CreateSite reports as created.
 * UnInstall and RemoveApp are the actions those records play. CollectData sets the IIS and WWWRoot
 * variables.
 */
#include "operations/iis.h"

#include "engine/operation_info.h"
#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/integration_services.h"
#include "operations/registry_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// The records that take away what publishing created. A new site goes as a whole; an application
// added to a site that was there before goes alone, from that site; a pool goes once no application
// uses it.
std::wstring UndoRecord(const platform::TIISCreated& created, const std::wstring& site, const std::wstring& app,
                        const std::wstring& pool) {
  // The pool is named in the record only when publishing created it.
  std::wstring pools = created.Pool ? L" Pool : " + UndoValue(pool) : L"";
  // Example: a site and pool that existed plus a new app give Action "RemoveApp" with Site and App
  // only. When nothing was created, the empty text means no record.
  if (created.Site)
    return L"IIS : {Action : \"UnInstall\"" + pools + L" Site : " + UndoValue(site) + L" App : " + UndoValue(app) + L"}";
  if (created.App)
    return L"IIS : {Action : \"RemoveApp\"" + pools + L" Site : " + UndoValue(site) + L" App : " + UndoValue(app) + L"}";
  if (created.Pool) return L"IIS : {Action : \"UnInstall\"" + pools + L"}";
  return L"";
}

}  // namespace

void TIIS::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetValueDef(L"Action", Variant(L"Install"), true, false).ToString();
  const bool install = SameText(action, L"Install");
  std::wstring site = info.GetValueDef(L"Site", Variant(L""), false, false).ToString();
  // App is required for Install, since its default is Null, but optional for the other actions. An
  // empty app takes the site's name.
  std::wstring app = info.GetValueDef(L"App", install ? Variant::Null() : Variant(L""), false, false).ToString();
  if (app.empty()) app = site;
  Msg(action + L": " + site + L"\\" + app, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(site);
  stream->WriteWideStr(app);
  stream->WriteWideStr(info.GetValueDef(L"Pool", Variant(L""), false, false).ToString());
  // UnInstall and RemoveApp records stop after the four strings, matching what Execute reads for
  // them.
  if (!install) return;
  stream->WriteWideStr(info.GetValueDef(L"Target", Variant::Null(), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Enable32BitApp", Variant(L"False"), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"IdentityLevel", Variant(L"2"), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"CLRVersion", Variant(L"4.0"), false, false).ToString());
  stream->WriteWideStr(info.GetEnumValue(L"PipelineMode", {L"Integrated", L"Classic"}).ToString());
  stream->WriteWideStr(info.GetValueDef(L"IdleTimeOut", Variant(L"20"), false, false).ToString());
}

void TIIS::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring site = player.ReadExpandedStr();
  std::wstring app = player.ReadExpandedStr();
  std::wstring pool = player.ReadExpandedStr();
  auto services = IISServices();
  auto admin = services->Admin();
  // The library is needed for every action, so a missing one fails before the action is even
  // checked.
  if (!admin) throw Error(L"Failed to initialize an IIS library.");

  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Registering local site \"%s\\%s\"", {site, app}));
    platform::TIISApp request;
    request.Site = site;
    request.App = app;
    request.Pool = pool;
    request.Path = player.ReadExpandedStr();
    // The text goes through Variant's boolean conversion; Parse's default is "False".
    request.Enable32Bit = Variant(player.ReadExpandedStr()).ToBool();
    request.Identity = ToInteger(player.ReadExpandedStr());
    request.CLRVersion = player.ReadExpandedStr();
    request.PipelineMode = player.ReadExpandedStr();
    request.IdleTimeOut = ToInteger(player.ReadExpandedStr());
    platform::TIISCreated created = platform::CreateSite(*admin, request);
    // Access is granted after creation, on the folder the application points to.
    services->GrantWebAccess(request.Path);
    // An empty site or pool is replaced with platform::c_DefaultWebSite or c_DefaultAppPool, so
    // the undo names them outright.
    std::wstring undo = UndoRecord(created, site.empty() ? platform::c_DefaultWebSite : site, app,
                                   pool.empty() ? platform::c_DefaultAppPool : pool);
    // Nothing is recorded when CreateSite created nothing, which leaves existing objects in place
    // on undo.
    if (!undo.empty()) player.AddOperationByStr(undo);
  } else if (SameText(action, L"UnInstall")) {
    player.SetDescription(Format(L"Unregistering local site \"%s\\%s\"", {site, app}));
    platform::RemoveSite(*admin, site, app, pool);
  } else if (SameText(action, L"RemoveApp")) {
    player.SetDescription(Format(L"Unregistering local site \"%s\\%s\"", {site, app}));
    platform::RemoveApp(*admin, site, app, pool);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

void TIIS::CollectData(ItlVariables& vars) {
  IimPathServices& paths = PathServices();
  // The folder variables come from the environment; a store without them still finds the folder.
  std::wstring windows = vars.GetValueDef(L"WinDir", Variant(L"%WINDIR%")).ToString();
  // IIS is true when the worker process program exists under system32\inetsrv of the Windows
  // folder.
  vars.SetValue(L"IIS", Variant(paths.FileExists(paths.ExpandPath(windows + L"\\system32\\inetsrv\\w3wp.exe"))));
  std::wstring root = RegistryServices()->ReadStr(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\InetStp", L"PathWWWRoot", L"");
  // Empty when the web server left no root in the registry; otherwise the value goes through
  // ExpandPath.
  vars.SetValue(L"WWWRoot", Variant(root.empty() ? root : paths.ExpandPath(root)));
}

}  // namespace ferry
