#pragma once
// Windows services and firewall rules as the service and firewall operations see them. The installer
// installs the platform's versions at start; until then every call fails, so that hosts without a
// service manager compile scenarios and run everything else. Tests put recording stand-ins here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"  // the configuration and state types only

namespace ferry {

using TServiceConfig = platform::TServiceConfig;

class IimServiceServices {
 public:
  virtual ~IimServiceServices() = default;
  // The service's state; 0 when it does not exist.
  virtual uint32_t State(const std::wstring& name);
  // The registered configuration; none when the service does not exist.
  virtual std::optional<TServiceConfig> Query(const std::wstring& name);
  // Creates the service and, with `start`, starts it and waits for it; answers warnings about settings the
  // system refused.
  virtual std::vector<std::wstring> Install(const TServiceConfig& config, bool start, uint32_t startTimeOutMs);
  // Brings an existing service to `config` in place and, with `start`, starts it again; answers warnings
  // as Install does, or none when there is no such service to change.
  virtual std::optional<std::vector<std::wstring>> Reconfigure(const TServiceConfig& config, bool start,
                                                               uint32_t startTimeOutMs);
  // False when the service is only marked for deletion.
  virtual bool UnInstall(const std::wstring& commandLine, const std::wstring& name, const std::wstring& displayName);
  virtual bool Start(const std::wstring& name, uint32_t timeOutMs);
  virtual bool Stop(const std::wstring& name, uint32_t timeOutMs);
  // Waits for the state; the state at the end.
  virtual uint32_t WaitFor(const std::wstring& name, uint32_t access, uint32_t timeOutMs, uint32_t expected);
};

std::shared_ptr<IimServiceServices> ServiceServices();
// An empty pointer restores the set that fails every call.
void SetServiceServices(std::shared_ptr<IimServiceServices> services);

// Inbound allow rules for programs; a rule is known by its name and program together.
class IimFirewallServices {
 public:
  virtual ~IimFirewallServices() = default;
  // Whether the firewall service runs; without it no rule can be changed.
  virtual bool Running();
  virtual bool Exists(const std::wstring& name, const std::wstring& program);
  virtual void Add(const std::wstring& name, const std::wstring& program);
  // How many rules went.
  virtual int Remove(const std::wstring& name, const std::wstring& program);
};

std::shared_ptr<IimFirewallServices> FirewallServices();
void SetFirewallServices(std::shared_ptr<IimFirewallServices> services);

}  // namespace ferry
