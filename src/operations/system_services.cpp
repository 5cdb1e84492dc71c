/*
 * Holds the process-wide service and firewall objects behind one mutex. The base classes' methods
 * all throw, so a getter that finds nothing installed makes a base instance whose every call
 * fails. The setters replace the object, and an empty pointer makes the next getter call create a
 * failing one again. Callers receive a shared pointer, so an object replaced while in use stays
 * alive until they drop it.
 */
#include "operations/system_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {
// One lock guards both pointers.
std::mutex g_Lock;
std::shared_ptr<IimServiceServices> g_Services;
std::shared_ptr<IimFirewallServices> g_Firewall;

// Being [[noreturn]], these let the methods below that return values compile without a return
// statement.
[[noreturn]] void NoServices() { throw Error(L"Windows services are not available in this process."); }
[[noreturn]] void NoFirewall() { throw Error(L"The firewall is not available in this process."); }
}  // namespace

uint32_t IimServiceServices::State(const std::wstring&) { NoServices(); }
std::optional<TServiceConfig> IimServiceServices::Query(const std::wstring&) { NoServices(); }
std::vector<std::wstring> IimServiceServices::Install(const TServiceConfig&, bool, uint32_t) { NoServices(); }
std::optional<std::vector<std::wstring>> IimServiceServices::Reconfigure(const TServiceConfig&, bool, uint32_t) {
  NoServices();
}
bool IimServiceServices::UnInstall(const std::wstring&, const std::wstring&, const std::wstring&) { NoServices(); }
bool IimServiceServices::Start(const std::wstring&, uint32_t) { NoServices(); }
bool IimServiceServices::Stop(const std::wstring&, uint32_t) { NoServices(); }
uint32_t IimServiceServices::WaitFor(const std::wstring&, uint32_t, uint32_t, uint32_t) { NoServices(); }

bool IimFirewallServices::Running() { NoFirewall(); }
bool IimFirewallServices::Exists(const std::wstring&, const std::wstring&) { NoFirewall(); }
void IimFirewallServices::Add(const std::wstring&, const std::wstring&) { NoFirewall(); }
int IimFirewallServices::Remove(const std::wstring&, const std::wstring&) { NoFirewall(); }

std::shared_ptr<IimServiceServices> ServiceServices() {
  std::lock_guard guard(g_Lock);
  if (!g_Services) g_Services = std::make_shared<IimServiceServices>();
  return g_Services;
}

void SetServiceServices(std::shared_ptr<IimServiceServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

std::shared_ptr<IimFirewallServices> FirewallServices() {
  std::lock_guard guard(g_Lock);
  if (!g_Firewall) g_Firewall = std::make_shared<IimFirewallServices>();
  return g_Firewall;
}

void SetFirewallServices(std::shared_ptr<IimFirewallServices> services) {
  std::lock_guard guard(g_Lock);
  g_Firewall = std::move(services);
}

}  // namespace ferry
