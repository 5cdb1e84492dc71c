#pragma once
// Starting programs, waiting for them, and finding running processes by their executable.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/unique_handle.h"

namespace ferry::platform {

// Called over and over (a few times a second) while a call blocks for another process, so that the caller
// can keep its windows answering; empty: a plain wait.
using WhileWaiting = std::function<void()>;

// Window show modes passed to started programs.
constexpr int c_ShowHidden = 0;
constexpr int c_ShowNormal = 1;

// Starts `AProgramm` with the command line `"<AProgramm>" <AParams>`. `AParams` is a ready command-line tail;
// build it from single values with QuoteArgument. Result: the exit code when `AWait`, else the new process's
// identifier; 0 when started un-elevated through the desktop shell (never waited for).
// Failure: `Unable to execute "<program>" <params>. Error : <code>.`
uint32_t Exec(const std::wstring& AProgramm, const std::wstring& AParams, bool AShow, bool AWait,
              bool AUnElevate, const WhileWaiting& whileWaiting = {});

// Starts `AProgramm` hidden, as `Exec` does, and waits for its end, handing every line it writes to its
// standard output or error to `onLine` as it comes (UTF-8 where the bytes are UTF-8, else the OEM code
// page). Its standard input is empty. Result: the exit code. Failure as with Exec.
uint32_t ExecCaptured(const std::wstring& AProgramm, const std::wstring& AParams,
                      const std::function<void(const std::wstring&)>& onLine, const WhileWaiting& whileWaiting = {});

// Starts a console program with a console of its own that has no window, without waiting; so nothing it
// prints reaches our console or the screen. Result: the process identifier. Failure as with Exec.
uint32_t StartWithoutWindow(const std::wstring& AProgramm, const std::wstring& AParams);

// Starts a program through the interactive desktop shell, so that it runs with the user's own (un-elevated)
// rights. `AOperation` empty: the default verb.
void ShellExecuteFromExplorer(const std::wstring& AFile, const std::wstring& AParameters,
                              const std::wstring& ADirectory, const std::wstring& AOperation, int AShowCmd);

// Polls every 100 ms until a process of `APath` (full path or file name) runs (`AWaitForExecute`) or none
// runs any more; raises "Process <path> start timeout expired." / "... stop timeout expired." after
// `ATimeOut` seconds. This process and its parent are never counted.
void WaitForProgramm(const std::wstring& APath, bool AWaitForExecute, uint32_t ATimeOut,
                     const WhileWaiting& whileWaiting = {});

// Waits until the process with that identifier has ended, at most `ATimeOutMs` milliseconds. True when it
// has ended or does not exist; false when it still runs after the time-out.
bool WaitForProcess(uint32_t AProcessID, uint32_t ATimeOutMs, const WhileWaiting& whileWaiting = {});

// The first running process whose executable path, or its file name, equals `APath` without regard to case;
// empty when none. With `AIgnoreCurrent`, this process and its parent are skipped.
UniqueHandle GetProcess(const std::wstring& APath, bool AIgnoreCurrent);

// Identifier of the process that started this one; 0 when not found.
uint32_t GetParentProcessId();
uint32_t CurrentProcessId();

// Executable path of a process through the module query; empty when it cannot be read (for example a
// 64-bit process seen from this 32-bit one).
std::wstring ModulePath(const UniqueHandle& process);
// Executable path through the full-image-name query; empty when unavailable.
std::wstring ModulePathEx(const UniqueHandle& process);
// Whether the system marks the process as critical; false when the query is unavailable.
bool IsCritical(const UniqueHandle& process);
// Enables the debug privilege in this process's token; true on success.
bool SetDebugPrevilegie();

// Brings the visible top-level windows of the process to the front; true when at least one was found.
bool ActivateApp(const UniqueHandle& process);
// Asks every running process of `APath` (as GetProcess matches it, this process and its parent never
// counted) to close, the way a person would: each of its top-level windows gets WM_CLOSE. True when none
// runs any more within `ATimeOutMs` milliseconds.
bool CloseProgram(const std::wstring& APath, uint32_t ATimeOutMs);
// Sends a null message to every top-level window, waiting at most 100 ms for each.
void Sends_WM_NULL();
// Asks the system to re-apply machine group policy now; false when the policy library is missing.
bool RefreshPolicy();

// Deletes the file when it exists; a failed delete raises the system's error. Nothing when it does not exist.
void RemoveFile(const std::wstring& path);

}  // namespace ferry::platform
