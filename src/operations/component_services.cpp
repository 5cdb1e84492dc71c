/*
 * Holds the process-wide component-services set behind a mutex: ComponentServices makes a default
 * set on first use, whose every method raises through Unavailable, and SetComponentServices
 * replaces it.
 */
#include "operations/component_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

[[noreturn]] void Unavailable() { throw Error(L"Component registration is not available in this build."); }

std::mutex g_Lock;
std::shared_ptr<IimComponentServices> g_Services;

}  // namespace

std::optional<bool> IimComponentServices::ImageIs64Bit(const std::wstring&) { Unavailable(); }
void IimComponentServices::RegisterTypeLibrary(const std::wstring&) { Unavailable(); }
void IimComponentServices::UnregisterTypeLibrary(const std::wstring&) { Unavailable(); }
TtlFileDesc IimComponentServices::FileDesc(const std::wstring&) { Unavailable(); }
std::shared_ptr<IimAssemblyCache> IimComponentServices::AssemblyCache() { Unavailable(); }

std::shared_ptr<IimComponentServices> ComponentServices() {
  std::lock_guard guard(g_Lock);
  // The set is made again here after SetComponentServices was given an empty pointer, so the
  // failing set comes back.
  if (!g_Services) g_Services = std::make_shared<IimComponentServices>();
  return g_Services;
}

void SetComponentServices(std::shared_ptr<IimComponentServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
