#pragma once
// What the command, URL, wait and shortcut operations need from the machine: starting programs, the
// shell's default programs, the running processes and shell links. The installer installs the
// platform's set at start; until then every call fails, so that hosts without one (the builder)
// compile these operations and refuse to execute them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell_link.h"  // the link's fields only

namespace ferry {

using TShellLink = platform::TShellLink;

class IimProgramServices {
 public:
  virtual ~IimProgramServices() = default;
  // `"<program>" <params>`, exactly as written: no shell sees the parameters. The exit code when waited,
  // else the new process's identifier (0 when started un-elevated through the desktop shell).
  virtual uint32_t Exec(const std::wstring& program, const std::wstring& params, bool show, bool wait,
                        bool unElevate);
  // Hidden and waited for, its output handed over line by line; the exit code.
  virtual uint32_t ExecCaptured(const std::wstring& program, const std::wstring& params,
                                const std::function<void(const std::wstring&)>& onLine);
  virtual void OpenDocument(const std::wstring& target);
  // Until a process of the program runs (`running`) or none does any more; fails after `timeOutSeconds`.
  virtual void WaitForProgram(const std::wstring& program, bool running, uint32_t timeOutSeconds);
  // Until the process has ended; false when it still runs after the time-out.
  virtual bool WaitForProcess(uint32_t processId, uint32_t timeOutMs);
  // Whether a process of the program runs, this setup and its parent left out.
  virtual bool IsRunning(const std::wstring& program);
  // Writes <folder>\<name>.lnk; the link file's path.
  virtual std::wstring CreateShortcut(const std::wstring& folder, const std::wstring& name, const TShellLink& link);
};

std::shared_ptr<IimProgramServices> ProgramServices();
// An empty pointer restores the set that fails every call.
void SetProgramServices(std::shared_ptr<IimProgramServices> services);

}  // namespace ferry
