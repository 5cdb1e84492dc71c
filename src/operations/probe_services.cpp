/*
 * Supplies the default probe services, whose four calls all throw the same unavailability error,
 * and a lock-guarded shared instance that ProbeServices creates on first use and SetProbeServices
 * replaces.
 */
#include "operations/probe_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

[[noreturn]] void Unavailable() { throw Error(L"The environment probes are not available in this build."); }

std::mutex g_Lock;
std::shared_ptr<IimProbeServices> g_Services;

}  // namespace

bool IimProbeServices::SqlDmoAvailable() { Unavailable(); }
std::vector<std::wstring> IimProbeServices::ListSqlServers() { Unavailable(); }
std::vector<TVsInstance> IimProbeServices::VsInstances() { Unavailable(); }
std::shared_ptr<IimStatisticsLibrary> IimProbeServices::LoadStatistics(const std::wstring&) { Unavailable(); }

std::shared_ptr<IimProbeServices> ProbeServices() {
  std::lock_guard guard(g_Lock);
  // Created lazily, so an empty pointer passed to SetProbeServices brings the failing default back
  // on the next call.
  if (!g_Services) g_Services = std::make_shared<IimProbeServices>();
  return g_Services;
}

void SetProbeServices(std::shared_ptr<IimProbeServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
