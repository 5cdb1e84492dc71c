#pragma once
// The controller: the run sequence from process start to process end.
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "foundation/variables.h"
#include "engine/operation_info.h"
#include "engine/player.h"
#include "installer/interfaces.h"
#include "installer/setup_info.h"
#include "installer/wizard_host.h"
#include "package/package_key.h"
#include "package/package_reader.h"
#include "package/script_unpacker.h"
#include "platform/system_folders.h"
#include "platform/trust.h"

namespace ferry {

namespace platform {
class ItlRestartManager;
class ItlProcessInfo;
}

// Bytes that must stay free on the system drive whatever the package.
constexpr int64_t c_MinimumSpace = 104857600;

// A drive or share root, or no folder at all: what a folder removal must never be given.
bool IsRootFolder(const std::wstring& folder);

// Secrets shorter than this are masked only where they stand alone (not inside a word).
constexpr size_t c_ShortSecret = 4;
// The text with every occurrence of the secrets replaced by one "********" per masked stretch.
std::wstring MaskSecrets(const std::wstring& text, const std::vector<std::wstring>& secrets);

class TInstaller : public IInstaller, public IimController, public ItlVariableSource {
 public:
  TInstaller();
  // Waits for the script read-ahead first: it logs through this controller.
  ~TInstaller() override;

  // Runs the whole sequence and ends the process with the exit code. Never returns.
  [[noreturn]] void Run() override;
  // The run sequence without the final termination; answers the exit code.
  int RunSequence();

  // The run log and the uninstall log (installer_log.cpp).
  void Log(const std::wstring& text) override;
  void LogError(const std::wstring& text) override;
  // " on <computer> (": the part every run log's name has, whatever the package.
  std::wstring MiddleOfLogName();
  // Full name of the run log; empty when this run has none.
  std::wstring LogFileName();
  // Lines of the run log so far, without their time stamps; empty when there is no log.
  std::vector<std::wstring> LogLines();
  // Texts that must never reach the log or the debugger output (they are masked there as ********).
  void HideInLog(const std::wstring& secret);
  // The text with those secrets masked, for anything else shown or written (the console).
  std::wstring HideSecrets(const std::wstring& text);
  ItlStreamPtr UnInstallLog(TUninstallLogMode mode, int64_t position) override;
  void BackupUnInstallLog() override;
  // True when the uninstall log holds records but has no backup: a finished installation always backs
  // its log up, so these are the changes of an installation whose process ended before it was done (and
  // before the product was registered, or it would be found installed).
  bool UnfinishedUnInstallLog();

  // Support and clean-up (installer_cleanup.cpp).
  void PackLogs(const std::wstring& fileName) override;
  // Clean-up mode: removes the installed product's folder, its folder under the Windows installer folder,
  // its continuation entry and its registration.
  void CleanUp();
  void SafeDeleteDir(const std::wstring& folder);
  void SafeDeleteFile(const std::wstring& file);
  void CleanUpUselessTasks();

  // The saved configuration of the product and the reboot context (installer_config.cpp).
  void StoreCFG() override;
  // Remembers a stage control's identifier for the saved configuration; duplicates are ignored. A
  // secret's answer (a password input's) is saved encrypted and never goes into the reboot context.
  void AddCFG(const std::wstring& id, bool secret = false);
  void OnError(const std::wstring& text, TInstallErrorType type) override;
  std::wstring Caption() override;

  bool GetValue(ItlVariables& asking, const std::wstring& name, Variant& value) override;

  // The package (installer_package.cpp).
  int64_t Totalsize() override;
  ItlStreamPtr Resource(const std::wstring& name) override;
  ItlStreamPtr SelfStream() override { return FSelfStream; }
  bool AsyncUnPack(const ItlStreamPtr& dest) override;
  int64_t ReloadScript(int64_t position, const ItlStreamPtr& dest) override;
  // Starts the delivery of the main script from its first block.
  void ResetUnPack();
  // Reads and decodes every block of the main script once, without keeping them: raises the
  // block-failure message when the package is cut or damaged anywhere in it.
  void VerifyScript();
  // The script bytes currently in memory.
  ItlStreamPtr Data();

  // The scenario engine's side (installer_flows.cpp).
  bool IsSilent() override;
  void LockMainWindow() override;
  void UnLockMainWindow() override;
  void ContinueAfterReboot() override;
  void InitStage(const TStageDesc& stage) override;
  void AddStageControl(const TimControlInfo& control) override;
  TtlDirection WaitForStage() override;
  std::shared_ptr<TScenarioPlayer> Player() { return FPlayer; }

  // The flows (installer_flows.cpp).
  // The selection page, then the flow chosen there; answers Back when that flow went back from its first
  // page, so that the choice is offered again.
  TtlDirection SelectAndStart();
  TState StartCase(bool uninstall);
  void Install();
  void UnInstall();
  TState Update();
  TState StartProgress(const std::wstring& pageClass);
  void StartProduct(const std::wstring& finishPageClass);
  TtlDirection ExecInstallPath();
  void AddInstalledPatch();
  // Patch mode: the patch's undo records into the product's uninstall log (false: reported, to roll back).
  bool KeepPatchUndo(const ItlStreamPtr& undo);
  void ForgetInstalledPatches();
  // An exit code 2 with the message on the console or in a dialog, for a patch run that ends without a player error.
  void ReportPatchFault(const std::wstring& text);
  bool IsRebootPostponed();
  // The product's own setup folder (stored setup, uninstall log), once the product is gone.
  void RemoveSetupFolder();

  // For whom the run installs (installer_scope.cpp).
  const TInstallScope& Scope() override { return FScope; }
  // The package's offer, once its header is read: the scope the command line, an installed copy or the
  // package's default chooses. Raises for switches that contradict each other or the package.
  void ResolveScope();
  // Another scope, chosen in the wizard before the folder page: the folders and keys follow it. A choice
  // for all users in a run without administrator rights hands the run, with the answers given so far, to
  // a copy started with them (the process ends with its exit code).
  void SetScope(TScopeKind kind);
  // The wizard asks for whom to install: the package offers both, neither the command line nor an
  // installed copy has chosen.
  bool ScopeChoiceOpen();
  // The scope page, before the installation folder: the choice made there, and for all users without
  // administrator rights the run handed on to a copy that has them, with the answers given so far.
  TtlDirection ExecScopeChoice();
  // This process is the copy another run started with administrator rights: it never starts one itself.
  void SetElevatedCopy(bool value) { FElevatedCopy = value; }
  // The variables that name the scope's folders and keys; `initial` leaves a machine-wide installation's
  // folder as the loading found it.
  void ApplyScope(bool initial);

  // Installed products (installer_products.cpp).
  TSetupInfo GetInstalledInfo(const std::wstring& productId) override;
  // The product as registered for that scope (all-zero `ID` when it is not).
  TSetupInfo GetInstalledInfo(const std::wstring& productId, const TInstallScope& scope);
  TSetupInfo Current() override { return FCurrent; }
  // The installed product and its relation to the package; read from the registry at every call.
  TSetupInfo InstalledInfo() override;
  std::wstring DoRegPath(const std::wstring& productId);
  // Removes the installed product through its own stored setup program (or an older technology's);
  // raises when that program fails. Without any such program the programs-and-features panel opens.
  void UnInstallIncompatibles() override;

  // Ending the run and closing applications that hold files (installer_flows.cpp).
  void ShutDown(const std::wstring& name) override;
  void SetResource(const std::wstring& name) override;
  // The applications holding the current resource; `queryOnly` leaves no session open for ShutDown.
  std::vector<std::shared_ptr<platform::ItlProcessInfo>> BlockingApps(bool queryOnly);
  void Quit(bool finalize) override;

  int ExitCode() const { return FExitCode; }
  // The user answered Yes to leaving the run unfinished: a run that fails no further ends with 1602.
  void UserCancelled() { FUserCancelled = true; }
  // The code a successful silent run that needs a reboot ends with: none without -RebootExitCode, 3010
  // for the bare switch, else its number. Raises for a value that is no exit code.
  std::optional<int> RebootExitCode();
  // The user retries after an error: the run's outcome is open again (a log that could not be made
  // stays reported).
  void RetryAfterError();
  // The text of the last error that reached OnError.
  std::wstring LastError() const { return FLastError; }
  ItlVariables& Variables() { return *FVariables; }
  ItlVariables& CmdVariables() { return *FCMDVariables; }

 protected:
  // Steps whose subsystems arrive separately; each raises a clear error until it exists.
  virtual void InitLog();
  // The program's own code signature (installer_signature.cpp), checked before any package is opened;
  // raises when the program must not run.
  void VerifyOwnProgram();
  virtual platform::TSignatureCheck CheckOwnSignature();
  virtual bool SignatureRequired();
  // With -ExternalData naming another file (opened as FSelfStream): raises unless the program's own
  // header names the file's SHA-256 hash. Nothing of the file is interpreted before.
  virtual void AcceptExternalData();
  bool UsesExternalData();
  // The hashes the program's own header block names.
  std::vector<std::wstring> VouchedPackages();
  virtual void OpenPackage();
  virtual void InitData();
  virtual bool PreChecks();
  virtual bool CheckEnviroment();
  virtual void DispatchMode();
  // The installed product's registration key.
  virtual std::wstring RegPath();
  // Applications that hold files the setup must replace (empty when none).
  virtual std::vector<std::wstring> GetBlockApp(bool refresh);

  // Opens the run log in the folder: the file named after the package, the computer and the start time.
  // `file` empty: a name of the run's own (setup, computer, start time), unique in the folder.
  void InitLogFile(const std::wstring& folder, const std::wstring& file = L"");
  // The folder of the run logs unless the command line names one, without a trailing backslash: for an
  // elevated run the administrators' log folder below the Windows folder, else (or when that folder
  // can't be trusted) the temporary folder the system gives.
  virtual std::wstring TempFolder();
  // The local time of day and date that log names and lines carry.
  virtual std::tm LocalTime();
  platform::ItlRestartManager& RestartManager();
  // `name` in the product's folder under the Windows installer folder; empty without a product ID.
  std::wstring ProductConfigFile(const std::wstring& name);
  // The player asked for a reboot in a run that is no uninstall: the reboot context is kept then.
  virtual bool RebootPending();
  // Loading the package (installer_package.cpp). Raises on every failure.
  void UnPackProjectData(ItlStreamPtr& blockB);
  void UnPack(ItlStream& dest);
  // Hand-over points to the subsystems that take over from the loading; each does what can be done
  // without them.
  // The scenario player on FVariables.
  virtual void CreatePlayer();
  // Sets the player variable `Help` and plays the start-up scenario once without undo log.
  virtual void PlayStartUpScenario(const std::wstring& help, const ItlStreamPtr& scenario);
  // The main window's caption (main thread; not in silent mode).
  virtual void SetMainCaption(const std::wstring& caption);
  // Reads the saved configuration of the installed product.
  virtual void ReStoreCFG();
  // Chooses the wizard's language among the package's (installer_language.cpp) and installs its texts.
  void ChooseLanguage();
  // The tag of the user's UI language.
  virtual std::wstring UserLanguage();
  // The password page: stores the typed password in `SetupPassword`; raises when none was given.
  virtual void ExecutePasswordPage();
  // Loads the project variables of block B on top of the header's and adds the variable sources.
  virtual void InitVariables(ItlStream& blockB);
  virtual void InitVariableSources();
  void InitUsersFolder();
  // The full version text of the installed product, for `InstallInfo.Version`.
  virtual std::wstring InstalledVersionText();
  // Without administrator rights for an installation for all users: the run goes on in a copy of this
  // program started with them, given this run's command line and `extra` arguments (answers, the scope,
  // the password: through the protected channel, never on a command line). Sets the exit code to the
  // copy's, or to "cancelled by the user" when the rights were refused, and ends the run (CancelError).
  [[noreturn]] void ContinueElevated(const std::vector<std::wstring>& extra);
  // The current user's folders, for a per-user installation.
  virtual platform::TUserFolders UserFolders();
  // The task dialog of the loading sequence (tests answer it themselves).
  virtual int AskDialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo);
  // Runs the first of `names` that exists in `folder` and removes it with its folder once it has ended
  // with 0; false when none exists. A non-zero exit code raises.
  bool TryExecSetup(const std::wstring& folder, const std::vector<std::wstring>& names, const std::wstring& arguments);
  // The platform's side of removing another product: its setup program started hidden and waited for
  // (the exit code), the removal of the program and its folder after it has ended, and the
  // programs-and-features panel.
  virtual uint32_t ExecSetupAndWait(const std::wstring& file, const std::wstring& arguments);
  virtual void RemoveSetupAfterExit(const std::wstring& file);
  virtual void OpenProgramsPanel();

  std::shared_ptr<TOperationInfo> FRoot;
  std::shared_ptr<TScenarioPlayer> FPlayer;
  enum TRollBackStage { rsNone = 0, rsSkip = 1, rsRollBack = 2 };
  TRollBackStage FRollBackMode = rsNone;
  // The installation script has begun to change the machine and has not completed.
  bool FScriptStarted = false;
  // Undo records of the configuration scenarios, played back after the script.
  ItlStreamPtr FCFGData = TtlStream::Create(), FGlobalCFGData = TtlStream::Create();
  std::optional<TStageDesc> FStageDesc;
  std::vector<TimControlInfo> FFeatureGroup;
  bool FHasCMDFeature = false;
  std::vector<std::wstring> FCFG;
  std::set<std::wstring> FSecretCFG;  // variable keys of the secret ones among FCFG
  std::set<std::wstring> FCmdAnswers;  // variable keys of the inputs answered on the command line
  // The values ReStoreCFG read from the saved configuration and the reboot context.
  std::shared_ptr<TtlVariables> FRestored;
  // The tag ChooseLanguage chose ("en" for the source texts).
  std::wstring FWizardLanguage = L"en";
  std::shared_ptr<TtlVariables> FVariables;
  std::shared_ptr<TtlVariables> FCMDVariables;
  ItlStreamPtr FSelfStream;
  ItlStreamPtr FUnInstall, FPostUnInstall, FConfiguration, FGlobalConfig, FStages, FUnInstallStages;
  ItlStreamPtr FStartUp;
  TResources FResources;
  std::unique_ptr<TScriptUnpacker> FUnpacker;
  int64_t FTotalSize = 0;
  bool FProtected = false;  // the package's blocks after block A are encrypted
  TPackageProtection FProtection;
  std::shared_ptr<const TPackageKey> FPackageKey;  // set once the password has opened the package
  // The password that opened block B of a protected package: the script is decrypted with it, and it
  // alone is saved. Empty before that and for a package that is not protected.
  std::wstring FPackagePassword;
  // The password the saved configuration holds: tried only when the command line gives none.
  std::wstring FSavedPassword;
  TSetupInfo FCurrent;
  TInstallScope FScope;
  bool FElevatedCopy = false;
  // The command line named the scope.
  bool FScopeGiven = false;
  // The project's installation folder for all users, before a per-user run chose the user's.
  std::optional<std::wstring> FMachineInstallPath;
  std::wstring FSetupFileName;
  // Keeps an outside package file as it was hashed, until the process ends.
  std::unique_ptr<platform::TFileHold> FExternalHold;
  int FExitCode = c_ExitCodeSuccess;
  bool FUserCancelled = false;
  std::wstring FLastError;
  std::shared_ptr<platform::ItlRestartManager> FRestartManager;
  // The wizard window of a run with windows; none in silent mode.
  IWizard* FWizard = nullptr;
  // A stage page is open for the stage being collected.
  bool FStagePageOpen = false;
  // The inputs whose page the user has seen in this run: coming back to their page shows the answers given.
  std::set<std::wstring> FAnswered;

 private:
  // `failed`: the run failed (a cancellation is none): the logs page asks the user to help.
  void FinalBlock(bool failed);
  // The full version of the setup program's own version resource; empty when it has none.
  std::wstring OwnVersion();
  std::wstring Masked(std::wstring text);

  // Guards FLog and FLogSecrets; held only while a line is written, never around other locks.
  std::mutex FLogLock;
  ItlStreamPtr FLog;
  std::vector<std::wstring> FLogSecrets;
  // Why the administrators' log folder was passed over; logged once the log is open.
  std::wstring FLogFolderNote;
};

}  // namespace ferry
