#include "platform/services.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/unique_handle.h"

// <windows.h> maps StartService to StartServiceW; the name here is this layer's own.
#undef StartService

namespace ferry::platform {

namespace {

struct ServiceHandleTraits {
  static void* Empty() { return nullptr; }
  static void Close(void* h) { CloseServiceHandle(static_cast<SC_HANDLE>(h)); }
};
using UniqueServiceHandle = UniqueResource<ServiceHandleTraits>;

SC_HANDLE H(const UniqueServiceHandle& handle) { return static_cast<SC_HANDLE>(handle.get()); }

UniqueServiceHandle OpenManager(DWORD access, const wchar_t* failure) {
  UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) RaiseLastOsError(failure);
  return manager;
}

SERVICE_STATUS QueryStatus(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) RaiseLastOsError(L"Failed to query the status");
  return status;
}

// The process of a service that runs alone in its own process; 0 when it runs in a shared one or none.
DWORD OwnProcessId(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed))
    return 0;
  if ((status.dwServiceFlags & SERVICE_RUNS_IN_SYSTEM_PROCESS) || !(status.dwServiceType & SERVICE_WIN32_OWN_PROCESS))
    return 0;
  return status.dwProcessId;
}

std::wstring StateError(const std::wstring& name, uint32_t state, uint32_t expected) {
  return L"The state of the " + name + L" service is " + std::to_wstring(state) +
         L" and differs from expected state " + std::to_wstring(expected);
}

// A service's exit code as text; empty for a plain stop.
std::wstring ExitCodeText(const SERVICE_STATUS& status) {
  DWORD code = status.dwWin32ExitCode;
  if (code == NO_ERROR || code == ERROR_SERVICE_NEVER_STARTED) return L"";
  if (code == ERROR_SERVICE_SPECIFIC_ERROR)
    return L"The service ended with its own error code " + std::to_wstring(status.dwServiceSpecificExitCode) + L".";
  return SystemErrorText(code);
}

// The variable-length configuration blocks of a service; none when the system refuses the query.
template <typename T>
std::optional<std::vector<BYTE>> QueryBlock(const std::function<BOOL(BYTE*, DWORD, DWORD*)>& query) {
  DWORD needed = 0;
  if (!query(nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::vector<BYTE> buffer(std::max<DWORD>(needed, sizeof(T)));
  if (!query(buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return std::nullopt;
  return buffer;
}

std::optional<std::vector<BYTE>> QueryConfig2(SC_HANDLE service, DWORD level) {
  return QueryBlock<SERVICE_DESCRIPTIONW>([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return QueryServiceConfig2W(service, level, buffer, size, needed);
  });
}

// A list as the service manager takes it: each item ended by a zero, the list by one more.
std::wstring MultiString(const std::vector<std::wstring>& items) {
  std::wstring list;
  for (const auto& item : items) {
    list += item;
    list += L'\0';
  }
  list += L'\0';
  return list;
}

DWORD StartTypeCode(TServiceStartType type) {
  switch (type) {
    case TServiceStartType::sstManual: return SERVICE_DEMAND_START;
    case TServiceStartType::sstDisabled: return SERVICE_DISABLED;
    default: return SERVICE_AUTO_START;
  }
}

bool FileExists(const std::wstring& path) { return ::ferry::FileSystem().FileExists(path); }

// The error of an install or removal, wrapped in the caller's format when it gave one.
template <typename F>
auto WithErrorFormat(const std::wstring& errorFormat, const std::wstring& displayName, F&& body) {
  try {
    return body();
  } catch (const CancelError&) {
    throw;
  } catch (const Error& e) {
    if (errorFormat.empty()) throw;
    throw Error(Format(errorFormat, {displayName, e.Message()}));
  }
}

}  // namespace

uint32_t CallServiceFunction(const std::wstring& name, uint32_t access, uint32_t timeoutMs,
                             const TServiceAction& action, uint32_t expected) {
  UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT, L"Failed to open the service control manager");
  UniqueServiceHandle service(OpenServiceW(H(manager), name.c_str(), access));
  if (!service) return c_ServiceMissing;
  bool acted = false;
  if (action && QueryStatus(H(service)).dwCurrentState != expected) {
    action(service.get());
    acted = true;
  }
  const auto start = std::chrono::steady_clock::now();
  auto expired = [&](uint32_t ms) { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms); };
  for (;;) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(H(service), &status)) {
      // Handles can go stale while the service manager drops a service's process (seen under Wine): a
      // failed query is tried again on fresh handles until the time-out, and for a few seconds even when
      // the caller only asks for the state once.
      DWORD code = GetLastError();
      if (expired(std::max<uint32_t>(timeoutMs, 3000))) RaiseOsError(code, L"Failed to query the status");
      Sleep(100);
      manager = OpenManager(SC_MANAGER_CONNECT, L"Failed to open the service control manager");
      service.reset(OpenServiceW(H(manager), name.c_str(), access));
      if (!service) return c_ServiceMissing;
      continue;
    }
    uint32_t state = status.dwCurrentState;
    if (timeoutMs == 0 || state == expected) return state;
    // A service that was asked to start and is stopped again has failed: waiting out the time-out would
    // only hide that for minutes.
    if (acted && expected == c_ServiceRunning && state == c_ServiceStopped) {
      std::wstring cause = ExitCodeText(status);
      throw Error(StateError(name, state, expected) + (cause.empty() ? L"" : L":\r\n" + cause));
    }
    if (expired(timeoutMs)) throw Error(StateError(name, state, expected));
    Sleep(100);
  }
}

uint32_t GetServiceState(const std::wstring& name) {
  return CallServiceFunction(name, c_ServiceQueryStatus, 0, {}, c_ServiceRunning);
}

bool IsServiceRunning(const std::wstring& name) { return GetServiceState(name) == c_ServiceRunning; }

bool StartService(const std::wstring& name, uint32_t timeoutMs) {
  auto start = [](void* service) {
    if (StartServiceW(static_cast<SC_HANDLE>(service), 0, nullptr)) return;
    DWORD code = GetLastError();
    if (code == ERROR_SERVICE_ALREADY_RUNNING) return;
    // A service that ended while it started may have said why.
    SERVICE_STATUS status{};
    std::wstring cause = QueryServiceStatus(static_cast<SC_HANDLE>(service), &status) ? ExitCodeText(status) : L"";
    std::wstring text = SystemErrorText(code);
    throw Error(L"Failed to start service:\r\n" + text + (cause.empty() || cause == text ? L"" : L"\r\n" + cause));
  };
  return CallServiceFunction(name, c_ServiceQueryStatus | c_ServiceStart, timeoutMs, start, c_ServiceRunning) ==
         c_ServiceRunning;
}

bool StopService(const std::wstring& name, uint32_t timeoutMs) {
  auto stop = [](void* service) {
    SERVICE_STATUS status{};
    if (!ControlService(static_cast<SC_HANDLE>(service), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      RaiseLastOsError(L"Failed to stop service");
  };
  return CallServiceFunction(name, c_ServiceQueryStatus | c_ServiceStop, timeoutMs, stop, c_ServiceStopped) ==
         c_ServiceStopped;
}

std::optional<TServiceConfig> ReadServiceConfig(const std::wstring& name) {
  UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT, L"Failed to open the service control manager");
  UniqueServiceHandle service(OpenServiceW(H(manager), name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return std::nullopt;
    RaiseLastOsError(L"Error occurs");
  }
  auto block = QueryBlock<QUERY_SERVICE_CONFIGW>([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return ::QueryServiceConfigW(H(service), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer), size, needed);
  });
  if (!block) RaiseLastOsError(L"Failed to query the configuration of service \"" + name + L"\"");
  auto* raw = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(block->data());
  auto text = [](const wchar_t* s) { return std::wstring(s ? s : L""); };

  TServiceConfig config;
  config.Name = name;
  config.CommandLine = SplitServiceCommand(text(raw->lpBinaryPathName), FileExists).ImagePath();
  config.DisplayName = text(raw->lpDisplayName);
  config.User = SameText(text(raw->lpServiceStartName), L"LocalSystem") ? L"" : text(raw->lpServiceStartName);
  config.StartType = raw->dwStartType == SERVICE_DEMAND_START ? TServiceStartType::sstManual
                     : raw->dwStartType == SERVICE_DISABLED   ? TServiceStartType::sstDisabled
                                                              : TServiceStartType::sstAuto;
  for (const wchar_t* item = raw->lpDependencies; item && *item; item += wcslen(item) + 1)
    config.Dependencies.push_back(item);

  if (auto desc = QueryConfig2(H(service), SERVICE_CONFIG_DESCRIPTION))
    config.Description = text(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(desc->data())->lpDescription);
  // Systems that keep no such settings answer these two queries with an error: the plain values then.
  if (auto delayed = QueryConfig2(H(service), SERVICE_CONFIG_DELAYED_AUTO_START_INFO))
    if (config.StartType == TServiceStartType::sstAuto &&
        reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(delayed->data())->fDelayedAutostart)
      config.StartType = TServiceStartType::sstDelayedAuto;
  if (auto failure = QueryConfig2(H(service), SERVICE_CONFIG_FAILURE_ACTIONS)) {
    auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(failure->data());
    if (actions->cActions > 0 && actions->lpsaActions[0].Type == SC_ACTION_RESTART)
      config.RestartOnFailure = actions->lpsaActions[0].Delay / 1000;
  }
  return config;
}

namespace {

// The service manager accepts a dependency on a service that does not exist and fails only when the
// service starts; a setup should stop before it changes anything.
void CheckDependencies(SC_HANDLE manager, const TServiceConfig& config) {
  for (const auto& dependency : config.Dependencies) {
    if (dependency[0] == L'+') continue;
    UniqueServiceHandle other(OpenServiceW(manager, dependency.c_str(), SERVICE_QUERY_STATUS));
    if (!other && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
      throw Error(Format(L"The service \"%s\" depends on the service \"%s\", which does not exist.",
                         {config.Name, dependency}));
  }
}

// The program of a service's command line, which must exist before the service is registered with it.
TServiceCommand ExistingProgram(const TServiceConfig& config) {
  TServiceCommand command = SplitServiceCommand(config.CommandLine, FileExists);
  if (!FileExists(command.Program))
    throw Error(Format(L"Can not find the binary file for the service \"%s\".", {command.Program}));
  return command;
}

// The settings beyond the registration itself: each one that differs from `current` (a new service's
// defaults for a new service) is set. Some systems refuse a setting or accept it and drop it; only what
// reads back as asked counts as set, and the rest comes back as warnings.
void ApplySettings(SC_HANDLE service, const TServiceConfig& config, const TServiceConfig& current,
                   std::vector<std::wstring>& warnings) {
  auto optional = [&](DWORD level, void* info, const wchar_t* what, const std::function<bool(const BYTE*)>& kept) {
    std::wstring cause;
    if (!ChangeServiceConfig2W(service, level, info)) cause = SystemErrorText(GetLastError());
    else if (auto block = QueryConfig2(service, level); !block || !kept(block->data()))
      cause = L"The system did not keep the setting.";
    if (!cause.empty()) warnings.push_back(Format(what, {config.DisplayName}) + L":\r\n" + cause);
  };
  if (config.Description != current.Description) {
    // An empty description removes the one there is.
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(config.Description.c_str())};
    optional(SERVICE_CONFIG_DESCRIPTION, &description, L"The description of the service \"%s\" was not set",
             [&](const BYTE* b) {
               auto* kept = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(b)->lpDescription;
               return config.Description == (kept ? kept : L"");
             });
  }
  const bool delay = config.StartType == TServiceStartType::sstDelayedAuto;
  if (delay != (current.StartType == TServiceStartType::sstDelayedAuto)) {
    SERVICE_DELAYED_AUTO_START_INFO delayed{delay};
    optional(SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed,
             delay ? L"The service \"%s\" starts automatically, but without the delay"
                   : L"The service \"%s\" still starts with a delay",
             [&](const BYTE* b) {
               return (reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(b)->fDelayedAutostart != FALSE) == delay;
             });
  }
  if (config.RestartOnFailure != current.RestartOnFailure) {
    SC_ACTION restart[3];
    for (auto& action : restart) action = {SC_ACTION_RESTART, config.RestartOnFailure * 1000};
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = 24 * 60 * 60;  // a day without failures starts the count again
    // No actions with a list given removes the ones there are.
    actions.cActions = config.RestartOnFailure > 0 ? 3 : 0;
    actions.lpsaActions = restart;
    optional(SERVICE_CONFIG_FAILURE_ACTIONS, &actions,
             config.RestartOnFailure > 0 ? L"The service \"%s\" will not be restarted when it fails"
                                         : L"The service \"%s\" is still restarted when it fails",
             [&](const BYTE* b) {
               auto* kept = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(b);
               if (config.RestartOnFailure == 0) return kept->cActions == 0;
               return kept->cActions == 3 && kept->lpsaActions[0].Type == SC_ACTION_RESTART &&
                      kept->lpsaActions[0].Delay == config.RestartOnFailure * 1000;
             });
  }
}

}  // namespace

std::vector<std::wstring> InstallService(const TServiceConfig& config, const std::wstring& errorFormat, bool start,
                                         uint32_t startTimeOutMs) {
  return WithErrorFormat(errorFormat, config.DisplayName, [&] {
    std::vector<std::wstring> warnings;
    CheckServiceNames(config.Name, config.DisplayName, config.Dependencies);
    TServiceCommand command = ExistingProgram(config);
    {
      UniqueServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS, L"Error occurs");
      CheckDependencies(H(manager), config);
      std::wstring dependencies = MultiString(config.Dependencies);
      std::wstring imagePath = command.ImagePath();
      UniqueServiceHandle service(CreateServiceW(
          H(manager), config.Name.c_str(), config.DisplayName.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
          StartTypeCode(config.StartType), SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
          config.Dependencies.empty() ? nullptr : dependencies.c_str(),
          config.User.empty() ? nullptr : config.User.c_str(),
          config.Password.empty() ? nullptr : config.Password.c_str()));
      if (!service) RaiseLastOsError(L"Error occurs");
      ApplySettings(H(service), config, TServiceConfig{}, warnings);
    }
    if (start && config.StartType != TServiceStartType::sstDisabled) StartService(config.Name, startTimeOutMs);
    return warnings;
  });
}

std::optional<std::vector<std::wstring>> ReconfigureService(const TServiceConfig& config,
                                                            const std::wstring& errorFormat, bool start,
                                                            uint32_t startTimeOutMs) {
  return WithErrorFormat(errorFormat, config.DisplayName, [&]() -> std::optional<std::vector<std::wstring>> {
    std::vector<std::wstring> warnings;
    CheckServiceNames(config.Name, config.DisplayName, config.Dependencies);
    TServiceCommand command = ExistingProgram(config);
    std::optional<TServiceConfig> current = ReadServiceConfig(config.Name);
    if (!current) return std::nullopt;
    {
      UniqueServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS, L"Error occurs");
      CheckDependencies(H(manager), config);
      UniqueServiceHandle service(OpenServiceW(H(manager), config.Name.c_str(), SERVICE_ALL_ACCESS));
      if (!service) {
        DWORD code = GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST || code == ERROR_SERVICE_MARKED_FOR_DELETE) return std::nullopt;
        RaiseOsError(code, L"Error occurs");
      }
      // The program may be the one replaced: the service's own process has to end first.
      DWORD process = OwnProcessId(H(service));
      SERVICE_STATUS status{};
      ControlService(H(service), SERVICE_CONTROL_STOP, &status);  // a stopped service refuses; that is fine
      if (process && !WaitForProcess(process, 30000))
        throw Error(Format(L"Process %s stop timeout expired.", {current->CommandLine}));
      // Only what differs is handed over: a value left alone stays exactly as it is registered.
      std::wstring dependencies = MultiString(config.Dependencies);
      std::wstring imagePath = command.ImagePath();
      const wchar_t* user = nullptr;
      const wchar_t* password = nullptr;
      if (!config.User.empty()) {
        user = config.User.c_str();
        password = config.Password.c_str();
      } else if (!current->User.empty()) {
        user = L"LocalSystem";
        password = L"";
      }
      if (!ChangeServiceConfigW(H(service), SERVICE_WIN32_OWN_PROCESS, StartTypeCode(config.StartType),
                                SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
                                config.Dependencies == current->Dependencies ? nullptr : dependencies.c_str(), user,
                                password, config.DisplayName.c_str())) {
        DWORD code = GetLastError();
        // Deleted meanwhile, by the system's own count of handles: it is created anew.
        if (code == ERROR_SERVICE_MARKED_FOR_DELETE) return std::nullopt;
        RaiseOsError(code, L"Error occurs");
      }
      ApplySettings(H(service), config, *current, warnings);
    }
    // Stopped above, it is started again only when asked to; the stop may still be under way.
    CallServiceFunction(config.Name, c_ServiceQueryStatus, 30000, {}, c_ServiceStopped);
    if (start && config.StartType != TServiceStartType::sstDisabled) StartService(config.Name, startTimeOutMs);
    return warnings;
  });
}

bool UnInstallService(const std::wstring& commandLine, const std::wstring& name, const std::wstring& displayName,
                      const std::wstring& errorFormat) {
  return WithErrorFormat(errorFormat, displayName, [&] {
    OpenManager(SC_MANAGER_ALL_ACCESS, L"Error occurs");  // the rights are checked once, before anything else
    // The program the service manager actually runs, which may differ from the scenario's command line.
    std::wstring program = SplitServiceCommand(commandLine, FileExists).Program;
    if (auto registered = ReadServiceConfig(name)) program = SplitServiceCommand(registered->CommandLine, {}).Program;
    // A service marked for deletion goes once the last handle to it is closed, which is often a moment
    // later (another program's query, the service manager dropping the service's process): it is waited
    // for like the rest, and only one still there at the end is left to the system.
    bool marked = false;
    auto markedForDeletion = [&] {
      marked = true;
      throw Error(Format(L"The service \"%s\" is marked for deletion.", {name}));
    };
    // Each try opens the manager and the service again: handles can go stale while the service manager
    // drops the service's process (seen under Wine), and a service that went meanwhile is removed, which is
    // all this asks for.
    try {
      TryProc(
          [&] {
            marked = false;
            UniqueServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS, L"Error occurs");
            UniqueServiceHandle service(OpenServiceW(H(manager), name.c_str(), SERVICE_ALL_ACCESS));
            if (!service) {
              DWORD code = GetLastError();
              if (code == ERROR_SERVICE_DOES_NOT_EXIST) return;
              if (code == ERROR_SERVICE_MARKED_FOR_DELETE) markedForDeletion();
              RaiseOsError(code, L"Error occurs");
            }
            // Only the service's own process is waited for: the same program may host another service, or
            // run as an ordinary program, and neither ends because this service does.
            DWORD process = OwnProcessId(H(service));
            SERVICE_STATUS status{};
            ControlService(H(service), SERVICE_CONTROL_STOP, &status);  // a stopped service refuses; that is fine
            if (process && !WaitForProcess(process, 30000))
              throw Error(Format(L"Process %s stop timeout expired.", {program}));
            if (DeleteService(H(service))) return;
            DWORD code = GetLastError();
            if (code == ERROR_SERVICE_MARKED_FOR_DELETE) markedForDeletion();
            RaiseOsError(code);
          },
          30000, 100);
    } catch (const Error&) {
      if (!marked) throw;
    }
    const bool removedNow = !marked;
    if (removedNow) {
      TryProc(
          [&] {
            UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT, L"Error occurs");
            UniqueServiceHandle still(OpenServiceW(H(manager), name.c_str(), SERVICE_QUERY_STATUS));
            if (still) throw Error(L"Failed to remove service");
          },
          30000, 100);
    }
    return removedNow;
  });
}

}  // namespace ferry::platform
