#pragma once
// The controller interface that pages and operations reach through the global `Installer`, the
// enumerations shared by the controller and the wizard, and the run-mode free functions.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/controller.h"  // TInstallErrorType, TtlDialogType, TtlDirection
#include "foundation/stream.h"

namespace ferry {

struct TSetupInfo;  // installer/setup_info.h

enum class TCompatible { cmIncompatible = 0, cmLegacy = 1, cmSame = 2, cmFuture = 3 };
// How the uninstall log is opened: a new one, to continue it, or a copy to play back.
enum class TUninstallLogMode { umCreate = 0, umAppend = 1, umRead = 2 };

// Process exit codes.
constexpr int c_ExitCodeSuccess = 0;
constexpr int c_ExitCodeFatalError = 1;
constexpr int c_ExitCodeError = 2;
constexpr int c_ExitCodeErrorLogInit = 3;
constexpr int c_ExitCodeError_InvalidPassword = 4;
// The codes deployment tools already know from the platform's own installer: the user cancelled, and
// (asked for with -RebootExitCode) success that needs a reboot to finish.
constexpr int c_ExitCodeUserCancelled = 1602;
constexpr int c_ExitCodeRebootRequired = 3010;

// Dialog results.
constexpr int c_ResultOK = 1;
constexpr int c_ResultYes = 6;
constexpr int c_ResultNo = 7;

class IInstaller {
 public:
  virtual ~IInstaller() = default;
  virtual void Run() = 0;
  virtual ItlStreamPtr UnInstallLog(TUninstallLogMode mode, int64_t position) = 0;
  virtual void BackupUnInstallLog() = 0;
  virtual void Log(const std::wstring& text) = 0;
  virtual void LogError(const std::wstring& text) = 0;
  virtual void OnError(const std::wstring& text, TInstallErrorType type) = 0;
  // The caption of the main window (dialogs use it as theirs).
  virtual std::wstring Caption() = 0;
  virtual void PackLogs(const std::wstring& fileName) = 0;
  virtual void StoreCFG() = 0;

  // The package: unpacked size of the data being read, a named resource (rewound; unknown names fail
  // with "Item not found"), the package file, and the hand-over of the next main-script block.
  virtual int64_t Totalsize() = 0;
  virtual ItlStreamPtr Resource(const std::wstring& name) = 0;
  virtual ItlStreamPtr SelfStream() = 0;
  virtual bool AsyncUnPack(const ItlStreamPtr& dest) = 0;

  // Installed products: the one installed now with its relation to the package, any product by its ID
  // (all-zero `ID` when not registered), the package's own, and the removal of the installed one through
  // its own stored setup program.
  virtual TSetupInfo InstalledInfo() = 0;
  virtual TSetupInfo GetInstalledInfo(const std::wstring& productId) = 0;
  virtual TSetupInfo Current() = 0;
  virtual void UnInstallIncompatibles() = 0;
  // Has the applications that hold the file closed, by force; raises when some remain.
  virtual void ShutDown(const std::wstring& name) = 0;
  // Ends the run: stops the player and closes the main window.
  virtual void Quit(bool finalize) = 0;
};

// The one controller of the process.
extern std::shared_ptr<IInstaller> Installer;

// Silent mode: `SilentInstall` or `SilentUnInstall`.
bool IsSilent();
// Uninstall mode: `SilentUnInstall` or `UnInstall`.
bool IsUnInstall();
// Help mode: `?`.
bool IsHelp();

// Logs the text, then asks the user (a task dialog); in silent mode answers Yes (6) at once.
int Dialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo);

}  // namespace ferry
