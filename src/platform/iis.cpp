/*
 * Publishes and removes web applications through the IIISAdmin and IIISElement interfaces only, so
 * the logic needs no real server. Find is the single lookup, and TFindMode chooses what happens on
 * a match or a miss. GetPool, GetSite and GetApp add creation for fmForce. CreateSite and the
 * removal functions change sections and call Commit once at the end, so an exception thrown
 * earlier skips the commit.
 */
#include "platform/iis.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

namespace {

const std::wstring c_Pools = L"system.applicationHost/applicationPools";
const std::wstring c_Sites = L"system.applicationHost/sites";

// A missing property reads as empty, so it matches only an empty name.
std::wstring Prop(IIISElement& element, const std::wstring& name) { return element.GetProp(name).value_or(L""); }

// Ignores case and trailing separators: "C:\Web\" and "c:\web" give the same key.
std::wstring FolderKey(const std::wstring& path) { return LowerCase(TrimRight(path, L"\\/")); }

// Whether any application of any site runs in the pool.
bool PoolInUse(IIISAdmin& admin, const std::wstring& pool) {
  auto sites = admin.Section(c_Sites);
  for (size_t s = 0; s < sites->Count(); ++s) {
    auto site = sites->Item(s);
    for (size_t a = 0; a < site->Count(); ++a)
      if (SameText(Prop(*site->Item(a), L"applicationPool"), pool)) return true;
  }
  return false;
}

void RemoveUnusedPool(IIISAdmin& admin, const std::wstring& pool) {
  // An empty pool name removes nothing, and a named pool that any application still uses stays.
  if (!pool.empty() && !PoolInUse(admin, pool)) GetPool(admin, pool, TFindMode::fmDelete);
}

}  // namespace

std::shared_ptr<IIISElement> Find(IIISElement& AElement, const std::wstring& APropName, const std::wstring& AName,
                                  TFindMode AMode) {
  for (size_t i = 0; i < AElement.Count(); ++i) {
    auto item = AElement.Item(i);
    if (!SameText(Prop(*item, APropName), AName)) continue;
    // The removed element is still returned, so callers can tell that a deletion happened.
    if (AMode == TFindMode::fmDelete) AElement.Delete(i);
    return item;
  }
  // fmFind and fmForce return null on a miss. Creating the element for fmForce is left to the
  // callers.
  if (AMode == TFindMode::fmRaise) throw Error(Format(L"Element \"%s\" not found.", {AName}));
  return nullptr;
}

std::shared_ptr<IIISElement> GetPool(IIISAdmin& AAdmin, const std::wstring& AName, TFindMode AMode) {
  auto section = AAdmin.Section(c_Pools);
  auto pool = Find(*section, L"name", AName, AMode);
  if (pool || AMode != TFindMode::fmForce) return pool;
  pool = section->NewElement(L"add");
  pool->SetProp(L"name", AName);
  // Position 0 puts the new pool first in the collection.
  section->Add(pool, 0);
  return pool;
}

std::shared_ptr<IIISElement> GetSite(IIISAdmin& AAdmin, const std::wstring& AName, TFindMode AMode) {
  // Both the lookup and the creation use the defaulted name, so an empty name never makes a site
  // with an empty name.
  const std::wstring name = AName.empty() ? c_DefaultWebSite : AName;
  auto section = AAdmin.Section(c_Sites);
  auto site = Find(*section, L"name", name, AMode);
  if (site || AMode != TFindMode::fmForce) return site;
  site = section->NewElement(L"site");
  site->SetProp(L"name", name);
  site->SetProp(L"serverAutoStart", true);
  site->SetProp(L"id", int32_t{-1});
  section->Add(site, 0);
  return site;
}

std::shared_ptr<IIISElement> GetApp(IIISElement& ASite, const std::wstring& AName, const std::wstring& APath,
                                    const std::wstring& APool, TFindMode AMode) {
  // An empty name gives "/", the site's root application.
  const std::wstring path = L"/" + AName;
  auto app = Find(ASite, L"path", path, AMode);
  // An existing application is returned unchanged, so APath and APool only shape a new one.
  if (app || AMode != TFindMode::fmForce) return app;
  app = ASite.NewElement(L"application");
  app->SetProp(L"path", path);
  app->SetProp(L"applicationPool", APool);
  auto folder = app->NewElement(L"virtualDirectory");
  folder->SetProp(L"path", std::wstring(L"/"));
  folder->SetProp(L"physicalPath", APath);
  app->Add(folder, 0);
  ASite.Add(app, 0);
  return app;
}

TIISCreated CreateSite(IIISAdmin& AAdmin, const TIISApp& AApp) {
  const std::wstring pool = AApp.Pool.empty() ? c_DefaultAppPool : AApp.Pool;
  TIISCreated created;

  // The one refusal comes before any change, so that nothing half-made waits for a later commit.
  if (auto site = GetSite(AAdmin, AApp.Site, TFindMode::fmFind)) {
    if (auto app = GetApp(*site, AApp.App, L"", L"", TFindMode::fmFind)) {
      auto root = Find(*app, L"path", L"/", TFindMode::fmFind);
      std::wstring published = root ? Prop(*root, L"physicalPath") : L"";
      // An application whose root virtual folder is missing compares as an empty path, so it is
      // refused for any non-empty folder.
      if (FolderKey(published) != FolderKey(AApp.Path))
        throw Error(Format(L"The application \"/%s\" of the site \"%s\" already publishes the folder \"%s\"; "
                           L"it cannot publish \"%s\" as well.",
                           {AApp.App, Prop(*site, L"name"), published, AApp.Path}));
    }
  }

  // Each flag comes from a plain lookup made before the forcing call creates the element.
  created.Pool = !GetPool(AAdmin, pool, TFindMode::fmFind);
  auto poolElement = GetPool(AAdmin, pool, TFindMode::fmForce);
  poolElement->SetProp(L"enable32BitAppOnWin64", AApp.Enable32Bit);
  poolElement->SetProp(L"managedRuntimeVersion", L"v" + AApp.CLRVersion);
  poolElement->SetProp(L"managedPipelineMode", AApp.PipelineMode);
  poolElement->SetProp(L"autoStart", true);
  poolElement->Child(L"processModel")->SetProp(L"identityType", AApp.Identity);

  created.Site = !GetSite(AAdmin, AApp.Site, TFindMode::fmFind);
  auto site = GetSite(AAdmin, AApp.Site, TFindMode::fmForce);
  auto bindings = site->Child(L"bindings");
  auto binding = bindings->NewElement(L"binding");
  binding->SetProp(L"protocol", std::wstring(L"http"));
  binding->SetProp(L"bindingInformation", std::wstring(L"*:80:"));
  // A binding for all addresses on port 80 is appended on every call, whether the site is new or
  // already exists.
  bindings->Add(binding, -1);

  created.App = !GetApp(*site, AApp.App, AApp.Path, pool, TFindMode::fmFind);
  // A site without a root application first gets one on the same folder, in the default pool.
  if (!Find(*site, L"path", L"/", TFindMode::fmFind)) GetApp(*site, L"", AApp.Path, c_DefaultAppPool, TFindMode::fmForce);
  GetApp(*site, AApp.App, AApp.Path, pool, TFindMode::fmForce);
  AAdmin.Commit();
  return created;
}

void RemoveSite(IIISAdmin& AAdmin, const std::wstring& ASite, const std::wstring& AApp, const std::wstring& APool) {
  // With both names empty, only the pool is considered. fmRaise throws when the default web site
  // is missing, before anything is committed.
  if (!ASite.empty()) GetSite(AAdmin, ASite, TFindMode::fmDelete);
  else if (!AApp.empty()) GetApp(*GetSite(AAdmin, L"", TFindMode::fmRaise), AApp, L"", L"", TFindMode::fmDelete);
  RemoveUnusedPool(AAdmin, APool);
  AAdmin.Commit();
}

void RemoveApp(IIISAdmin& AAdmin, const std::wstring& ASite, const std::wstring& AApp, const std::wstring& APool) {
  // An empty site name means the default web site, and a missing site is not an error.
  if (auto site = GetSite(AAdmin, ASite, TFindMode::fmFind)) GetApp(*site, AApp, L"", L"", TFindMode::fmDelete);
  RemoveUnusedPool(AAdmin, APool);
  AAdmin.Commit();
}

}  // namespace ferry::platform
