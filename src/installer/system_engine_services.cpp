// The platform's service manager and firewall behind the service and firewall operations.
#include "installer/engine_services.h"
#include "operations/system_services.h"
#include "platform/firewall.h"
#include "platform/services.h"

namespace ferry {

namespace {

// Each call goes straight to the matching platform function, with an empty text added as the extra
// argument of install, reconfigure and uninstall.
class TPlatformServiceServices : public IimServiceServices {
 public:
  uint32_t State(const std::wstring& name) override { return platform::GetServiceState(name); }
  std::optional<TServiceConfig> Query(const std::wstring& name) override { return platform::ReadServiceConfig(name); }
  std::vector<std::wstring> Install(const TServiceConfig& config, bool start, uint32_t startTimeOutMs) override {
    return platform::InstallService(config, L"", start, startTimeOutMs);
  }
  std::optional<std::vector<std::wstring>> Reconfigure(const TServiceConfig& config, bool start,
                                                       uint32_t startTimeOutMs) override {
    return platform::ReconfigureService(config, L"", start, startTimeOutMs);
  }
  bool UnInstall(const std::wstring& commandLine, const std::wstring& name, const std::wstring& displayName) override {
    return platform::UnInstallService(commandLine, name, displayName, L"");
  }
  bool Start(const std::wstring& name, uint32_t timeOutMs) override { return platform::StartService(name, timeOutMs); }
  bool Stop(const std::wstring& name, uint32_t timeOutMs) override { return platform::StopService(name, timeOutMs); }
  // Waiting calls CallServiceFunction with an empty function argument and the given access,
  // timeout and expected value, answering whatever it returns.
  uint32_t WaitFor(const std::wstring& name, uint32_t access, uint32_t timeOutMs, uint32_t expected) override {
    return platform::CallServiceFunction(name, access, timeOutMs, {}, expected);
  }
};

class TPlatformFirewallServices : public IimFirewallServices {
 public:
  // The firewall counts as running exactly when the service named mpssvc runs; no rule is read
  // here.
  bool Running() override { return platform::IsServiceRunning(L"mpssvc"); }
  // Each rule is looked up, added and removed by its name together with its program.
  bool Exists(const std::wstring& name, const std::wstring& program) override {
    return platform::FirewallRuleExists(name, program);
  }
  void Add(const std::wstring& name, const std::wstring& program) override { platform::AddFirewallRule(name, program); }
  int Remove(const std::wstring& name, const std::wstring& program) override {
    return platform::RemoveFirewallRules(name, program);
  }
};

}  // namespace

// Hands the service and firewall operations these adapters, each a new shared instance per call,
// so the operations reach the platform after this runs.
void InstallSystemServices() {
  SetServiceServices(std::make_shared<TPlatformServiceServices>());
  SetFirewallServices(std::make_shared<TPlatformFirewallServices>());
}

}  // namespace ferry
