#pragma once
// Windows services through the service control manager: install, remove, start, stop and wait for a
// state with a time-out. Every call opens and closes its own handles; failures are errors whose texts
// suit the installer's error pages. Plain C++ declarations; Win32 stays in services_win.cpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

// The service manager's state numbers; 0 stands for a service that does not exist.
constexpr uint32_t c_ServiceMissing = 0;
constexpr uint32_t c_ServiceStopped = 1;
constexpr uint32_t c_ServiceStartPending = 2;
constexpr uint32_t c_ServiceStopPending = 3;
constexpr uint32_t c_ServiceRunning = 4;

// Access rights asked for on one service.
constexpr uint32_t c_ServiceQueryStatus = 0x4;
constexpr uint32_t c_ServiceStart = 0x10;
constexpr uint32_t c_ServiceStop = 0x20;
constexpr uint32_t c_ServiceAllAccess = 0xF01FF;

enum class TServiceStartType { sstAuto, sstDelayedAuto, sstManual, sstDisabled };

// What a service is registered with. `CommandLine` is the program with its arguments, the program
// always quoted.
struct TServiceConfig {
  std::wstring Name;
  std::wstring CommandLine;
  std::wstring DisplayName;
  std::wstring Description;
  std::wstring User;      // empty: the local system account
  std::wstring Password;  // never read back from the system
  TServiceStartType StartType = TServiceStartType::sstAuto;
  std::vector<std::wstring> Dependencies;
  // Seconds after which the service manager restarts the service when it fails; 0: no restart.
  uint32_t RestartOnFailure = 0;
};

// A service command line taken apart: the program and what follows it.
struct TServiceCommand {
  std::wstring Program;
  std::wstring Arguments;
  bool Quoted = false;  // the command line gave the program in quotes
  // The form registered with the service manager: a program with blanks always in quotes, so that no
  // part of its path can be taken for a program of its own; one without blanks as it was given, so that
  // a service registered again as it was before (a rollback) reads back the same.
  std::wstring ImagePath() const;
};
// A quoted program ends at its closing quote. An unquoted one is the longest part up to a blank (or
// the end) that names an existing file when `exists` says so, else the text up to " -" or the whole.
TServiceCommand SplitServiceCommand(const std::wstring& commandLine,
                                    const std::function<bool(const std::wstring&)>& exists);

// Fails with a text naming the fault when a service name, display name or dependency list cannot be
// registered as given.
void CheckServiceNames(const std::wstring& name, const std::wstring& displayName,
                       const std::vector<std::wstring>& dependencies);

// An action on an open service handle.
using TServiceAction = std::function<void(void* service)>;

// Opens the service with `access` (none: result 0, no error); when `action` is given and the state is not
// `expected`, runs it; then polls every 100 ms until the state is `expected` or `timeoutMs` has passed
// (a time-out of 0 queries once and accepts any state). Result: the last state queried.
uint32_t CallServiceFunction(const std::wstring& name, uint32_t access, uint32_t timeoutMs,
                             const TServiceAction& action, uint32_t expected);
uint32_t GetServiceState(const std::wstring& name);
bool IsServiceRunning(const std::wstring& name);
// True when the service runs (stopped, for StopService) at the end; a missed state after a positive
// time-out fails with the state error.
bool StartService(const std::wstring& name, uint32_t timeoutMs);
bool StopService(const std::wstring& name, uint32_t timeoutMs);

// The registered configuration; none when the service does not exist.
std::optional<TServiceConfig> ReadServiceConfig(const std::wstring& name);

// Creates the service and, with `start`, starts it and waits up to `startTimeOutMs` for it to run.
// Settings the system refuses without harm to the service itself (delayed start, restart on failure)
// come back as warnings. `errorFormat`, when not empty, wraps every error: %s the display name, %s the
// error's text.
std::vector<std::wstring> InstallService(const TServiceConfig& config, const std::wstring& errorFormat, bool start,
                                         uint32_t startTimeOutMs);
// Brings an existing service to `config` in place: stops it, waits for its program to end, changes what
// differs in its registration and, with `start`, starts it again. Replacing a service this way never
// leaves it deleted and waiting for the system to let go of it. None when there is no such service (or
// only one marked for deletion): it is then for the caller to create.
std::optional<std::vector<std::wstring>> ReconfigureService(const TServiceConfig& config,
                                                            const std::wstring& errorFormat, bool start,
                                                            uint32_t startTimeOutMs);
// Stops and deletes the service, waiting for its program to end. True when it is gone now (also when it
// never existed); false when the system removes it later (it is still marked for deletion after the
// wait).
bool UnInstallService(const std::wstring& commandLine, const std::wstring& name, const std::wstring& displayName,
                      const std::wstring& errorFormat);

}  // namespace ferry::platform
