/*
 * Supplies the default program services and the lock-guarded shared instance that ProgramServices
 * creates on first use and SetProgramServices replaces. In the defaults, every call throws the
 * same unavailability error.
 */
#include "operations/program_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

// Being noreturn lets the non-void members below end in this call without returning a value.
[[noreturn]] void Unavailable() { throw Error(L"Programs and links are not available in this build."); }

std::mutex g_Lock;
std::shared_ptr<IimProgramServices> g_Services;

}  // namespace

uint32_t IimProgramServices::Exec(const std::wstring&, const std::wstring&, bool, bool, bool) { Unavailable(); }
uint32_t IimProgramServices::ExecCaptured(const std::wstring&, const std::wstring&,
                                          const std::function<void(const std::wstring&)>&) {
  Unavailable();
}
void IimProgramServices::OpenDocument(const std::wstring&) { Unavailable(); }
void IimProgramServices::WaitForProgram(const std::wstring&, bool, uint32_t) { Unavailable(); }
bool IimProgramServices::WaitForProcess(uint32_t, uint32_t) { Unavailable(); }
bool IimProgramServices::IsRunning(const std::wstring&) { Unavailable(); }
std::wstring IimProgramServices::CreateShortcut(const std::wstring&, const std::wstring&, const TShellLink&) {
  Unavailable();
}

std::shared_ptr<IimProgramServices> ProgramServices() {
  std::lock_guard guard(g_Lock);
  // After an empty pointer has been set, the next call here makes a fresh failing default.
  if (!g_Services) g_Services = std::make_shared<IimProgramServices>();
  return g_Services;
}

void SetProgramServices(std::shared_ptr<IimProgramServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
