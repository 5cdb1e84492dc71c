/*
 * Lists the SQL Server instances on the network into the variables SQLServers and MSSQL. This
 * happens only when the setup carries its sqldmo.dll. The library is registered for the query only
 * when the probe does not already find it, and it is unregistered afterwards. The list and the
 * error text of the last query are kept under FLock. MSSQL is true when that query raised nothing.
 */
#include "operations/mssql.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/file.h"
#include "operations/module.h"
#include "operations/probe_services.h"
#include "operations/product_services.h"

namespace ferry {

namespace {
const wchar_t* const c_SqlDmo = L"$(SetupPath)\\MSSQL\\sqldmo.dll";
}  // namespace

// For example, "a" plus "b" gives "a;b", "a;" plus "b" gives "a;b", and an empty list plus "b"
// gives "b".
void AppendListItem(std::wstring& list, const std::wstring& item) {
  if (!list.empty() && list.back() != L';') list += L';';
  list += item;
}

void TMSSQL::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Execute", L"Read"}).ToString();
  std::wstring description = info.GetValueDef(L"Description", Variant(L""), true, false).ToString();
  std::wstring connection = info.GetValueDef(L"Connection", Variant::Null(), false, false).ToString();
  std::wstring sql = info.GetValueDef(L"SQL", Variant::Null(), false, false).ToString();
  Msg(action + L": " + sql, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(description);
  stream->WriteWideStr(connection);
  stream->WriteWideStr(sql);
}

void TMSSQL::EnumSQLServers(ItlVariables& vars, std::wstring& servers) {
  // Without the library, neither the list nor the stored errors change, so CollectData sets an
  // empty SQLServers.
  if (!IsFile(vars.Expand(c_SqlDmo))) return;
  auto probe = ProbeServices();
  // The management objects come with the setup and are registered only while they are asked.
  bool registered = false;
  if (!probe->SqlDmoAvailable()) {
    RegSvr(vars, c_SqlDmo);
    registered = true;
  }
  servers.clear();
  std::wstring errors;
  try {
    std::wstring host = ProductServices()->ComputerName(TComputerName::cnDnsHost);
    for (const auto& name : probe->ListSqlServers()) {
      // The instance named like this computer adds "(local)" at the front and keeps its own name
      // in place: for host "PC1" and names "A", "PC1", the list becomes "(local);A;PC1".
      if (!host.empty() && SameText(name, host)) servers = L"(local);" + servers;
      AppendListItem(servers, name);
    }
  } catch (const std::exception& e) {
    errors = ExceptionMessage(e);
  }
  // This runs after the catch, so a library registered above is unregistered whether or not the
  // listing failed.
  if (registered) UnRegSvr(vars, c_SqlDmo);
  std::lock_guard guard(FLock);
  FErrors = errors;
}

void TMSSQL::CollectData(ItlVariables& vars) {
  std::wstring servers;
  EnumSQLServers(vars, servers);
  bool clean;
  {
    std::lock_guard guard(FLock);
    FServers = servers;
    clean = FErrors.empty();
  }
  vars.SetValue(L"SQLServers", Variant(servers));
  vars.SetValue(L"MSSQL", Variant(clean));
}

}  // namespace ferry
