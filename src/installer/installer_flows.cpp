// The run's checks, the choice of what to do, and the install, uninstall and update flows: which
// scenarios the player plays, in which order and with which undo stream.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/console.h"
#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/literal_text.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "engine/reboot_entry.h"
#include "engine/record.h"
#include "installer/answers.h"
#include "installer/help_text.h"
#include "installer/installer.h"
#include "installer/pages.h"
#include "installer/preconditions.h"
#include "installer/wizard_host.h"
#include "platform/elevation.h"
#include "platform/folder_list.h"
#include "platform/locked_files.h"
#include "platform/path_ops.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/restart_manager.h"

namespace ferry {

namespace {

// Each page the flows name, shown and waited for.
template <class Page>
TtlDirection ExecutePage() {
  Page page;
  if (!page.Actual()) return TtlDirection::tldForward;
  if (IWizard* wizard = Wizard())
    if (auto answer = wizard->ExecutePage(page.Name())) return *answer;
  return page.Execute();
}

// Links to folders are not walked into; a link to a file counts as a file.
bool FolderHasFiles(const std::wstring& folder) {
  const std::wstring base = TrimRight(folder, L"\\") + L"\\";
  for (const auto& entry : platform::ListFolderEntriesWithLinks(folder))
    if (!entry.IsFolder || (!entry.IsLink && FolderHasFiles(base + entry.Name))) return true;
  return false;
}

void RequireSpace(int64_t required) {
  platform::TtlDrive drive = platform::TtlDrive::Create(L"", required);
  if (drive.Free >= 0 && drive.Free < required)
    throw Error(Format(L"At least %s of free space is required on drive %s (currently, %s is available).",
                       {IntToByteStr(required), drive.Path, IntToByteStr(drive.Free)}));
}

}  // namespace

bool TInstaller::IsSilent() { return ferry::IsSilent(); }

void TInstaller::CreatePlayer() {
  FPlayer = std::make_shared<TScenarioPlayer>(FRoot, this);
}

void TInstaller::PlayStartUpScenario(const std::wstring& help, const ItlStreamPtr& scenario) {
  FVariables->SetValue(L"Help", Variant(help));
  if (!FPlayer || !scenario || scenario->Get_Size() == 0) return;
  scenario->SetPos(0);
  FPlayer->Init(scenario, nullptr, true);
  if (FPlayer->Start() != sWork) throw Error(L"The start-up scenario failed.");
}

void TInstaller::ContinueAfterReboot() {
  try {
    StoreCFG();
    ExecutePage<TRebootPage>();
  } catch (const std::exception&) {
  }
}

bool TInstaller::PreChecks() {
  // The code signature was verified before the package was read (VerifyOwnProgram).
  CleanUpUselessTasks();
  TSetupInfo installed = InstalledInfo();
  if (!installed.HasID()) Log(L"None of the known products is installed.");
  else Log(L"InstalledID: " + GuidToText(installed.ID));
  Log(L"IsUninstall: " + std::wstring(IsUnInstall() ? L"True" : L"False"));
  if (IsUnInstall() && !installed.HasID()) {
    Dialog(TtlDialogType::dtWarning, L"", FVariables->Expand(Tr(L"Unable to find $(Product) $(Major) installed on this machine.")),
           false);
    return false;
  }
  bool afterReboot = FPlayer && FPlayer->IsFeatureOn(L"UpdateAfterReboot");
  Log(L"The update was run after the reboot: " + std::wstring(afterReboot ? L"True" : L"False"));
  std::wstring from = FVariables->GetValueDef(L"Continue", Variant(L"0")).ToString();
  if (!from.empty() && from != L"0") Log(L"Continue from: " + from);
  return true;
}

bool TInstaller::CheckEnviroment() {
  Log(L"Checking the installation environment");
  RequireSpace(c_MinimumSpace);
  TSetupInfo installed = InstalledInfo();
  if (installed.HasID() &&
      (installed.Compatible == TCompatible::cmLegacy || installed.Compatible == TCompatible::cmSame))
    return true;
  if (IsUnInstall()) {
    if (!(installed.IsValid() && installed.ID == FCurrent.ID &&
          installed.FileDesc.CompareVersion(FCurrent.FileDesc, false) <= 0))
      throw Error(L"Cannot uninstall " + installed.MidTitle());
  }
  if (auto packageSize = platform::FileSize(FSetupFileName))
    RequireSpace(static_cast<int64_t>(static_cast<double>(*packageSize) * 1.5 + 0.5));
  if (FVariables->GetText(L"Bits") == L"x64" && !platform::IsOS64()) {
    Dialog(TtlDialogType::dtWarning, L"", Tr(L"This installation cannot be run on a 32-bit operating system."), false);
    return false;
  }
  if (installed.HasID() && GuidToText(installed.ID) == FVariables->GetText(L"ProductID") && !installed.IsValid())
    throw Error(L"The installation database is corrupted.");
  return true;
}

void TInstaller::DispatchMode() {
  if (HasSwitch(L"GiveLogs")) {
    ExecutePage<TLogsPage>();
    return;
  }
  if (HasSwitch(L"CleanUp")) {
    CleanUp();
    return;
  }
  if (IsHelp()) {
    // Started from a console, the help goes there too (a window alone would not reach a script).
    Msg(HelpText(ToBoolean(FVariables->GetText(L"EncryptedInstallation", L"False")), FVariables->GetText(L"Help"),
                 SameText(FVariables->GetText(L"InstallScopes"), L"Both")));
    ExecutePage<THelpPage>();
    return;
  }
  if (!CheckEnviroment()) {
    FExitCode = c_ExitCodeError;
    return;
  }
  std::wstring from = FVariables->GetValueDef(L"Continue", Variant(L"")).ToString();
  if (!from.empty()) {
    platform::DeleteRegistryValue(c_RunOnceKey, FVariables->GetText(L"ProductID"));
    if (FPlayer->IsFeatureOn(L"UnInstall")) UnInstall();
    else Install();
  } else {
    TSetupInfo installed = InstalledInfo();
    bool patch = ToBoolean(FVariables->GetText(L"PatchMode", L"False"));
    if (!installed.HasID() || patch) {
      if (!FStages || FStages->Get_Size() == 0) ExecutePage<TWelcomePage>();
      ExecutePage<TNotesPage>();
    } else if (IsRebootPostponed()) {
      Dialog(TtlDialogType::dtWarning, L"",
             Tr(L"The previous product installation was not finished correctly.\r\n\r\nThe current operation will be "
                L"interrupted. Please reboot your machine and finish the installation first."),
             false);
      return;
    }
    TPreconditionsPage(*this).Execute();
    if (patch) {
      Install();
    } else if (!(FPlayer->IsFeatureOn(L"SkipFutureVersion") && installed.Compatible == TCompatible::cmFuture)) {
      // A Back on the first page of the chosen flow comes back to the choice.
      while (SelectAndStart() == TtlDirection::tldBack) {
      }
    }
  }
  // A fatal error in the middle of the script (a package damaged past its first blocks) leaves as much
  // behind as any other failure: it is rolled back too, and the exit code keeps telling what happened.
  bool unfinished = FScriptStarted && FExitCode == c_ExitCodeFatalError;
  // A failed patch has put back what it replaced itself; the product it patched stays installed.
  bool patch = ToBoolean(FVariables->GetText(L"PatchMode", L"False"));
  // In the wizard a script that did not run to its end was stopped by the user (Cancel, or Cancel on an
  // error page): it is rolled back as well, unless the user chose to repair, which the selection page offers.
  bool stopped = !ferry::IsSilent() && FScriptStarted &&
                 !ToBoolean(FVariables->GetValueDef(L"NeedRepair", Variant(L"False")).ToString());
  if (!patch && ((ferry::IsSilent() && (FExitCode == c_ExitCodeError || unfinished)) || stopped)) {
    if (FExitCode == c_ExitCodeSuccess) Log(L"The installation was interrupted. It will be rolled back.");
    else Log(L"Critical errors occurred during the installation process. The installation will be rolled back.");
    if (FPlayer->IsFeatureOn(L"UnInstall")) {
      StartProgress(L"TRollBackPage");
    } else {
      // The rollback must run to its end whatever the failed run left in the player.
      FRollBackMode = rsRollBack;
      UnInstall();
    }
    // A continuation the failed run scheduled (it stopped for a reboot before the failure came) would go on
    // with an installation that has just been undone.
    std::wstring productId = FVariables->GetText(L"ProductID");
    if (!productId.empty()) platform::DeleteRegistryValue(c_RunOnceKey, productId);
  }
}

bool TInstaller::IsRebootPostponed() {
  std::wstring id = FVariables->GetText(L"ProductID");
  return !id.empty() && !platform::ReadRegistry(c_RunOnceKey, id, L"").empty();
}

TState TInstaller::StartProgress(const std::wstring& pageClass) {
  // The page reads the player's state on its own timer while the player works.
  if (FWizard) ExecInMainThread([&] { FWizard->OpenPage(pageClass); });
  StoreCFG();
  TState result = FPlayer->Start();
  // The played items hold their undo streams: releasing them writes the uninstall log out.
  FPlayer->Clear();
  StoreCFG();
  return result;
}

TtlDirection TInstaller::SelectAndStart() {
  // Without the page (nothing installed, silent runs) the command line alone decides.
  if (ExecutePage<TSelectionPage>() != TtlDirection::tldForward) return TtlDirection::tldCancel;
  TState state = StartCase(IsUnInstall() || FPlayer->IsFeatureOn(L"UnInstall"));
  return state == sWork ? TtlDirection::tldForward : state == sSkip ? TtlDirection::tldBack : TtlDirection::tldCancel;
}

TState TInstaller::StartCase(bool uninstall) {
  Log(L"");
  Log(L"");
  Log(L"");
  // Programs that hang on a broadcast would hold up the installation later; they are found out here.
  platform::Sends_WM_NULL();
  TState result = sWork;
  try {
    TSetupInfo installed = InstalledInfo();
    if (!installed.HasID()) {
      if (uninstall || IsUnInstall()) Log(L"There is nothing to uninstall.");
      else Install();
    } else if (uninstall || IsUnInstall()) {
      UnInstall();
    } else {
      result = Update();
    }
    if (FRollBackMode == rsRollBack) {
      ResetUnPack();
      // What the failed run left installed is repaired or removed as the user chooses now.
      if (!ferry::IsSilent() && InstalledInfo().HasID()) SelectAndStart();
    }
  } catch (const CancelError&) {
  } catch (const Error& e) {
    OnError(e.Message(), TInstallErrorType::etFatal);
  }
  return result;
}

void TInstaller::Install() {
  Log(L"Start the installation process");
  FRollBackMode = rsSkip;
  int64_t start = ToInt64(FVariables->GetValueDef(L"Continue", Variant(L"0")).ToString());
  int64_t offset = 0;
  std::vector<TContainerPass> inside;
  if (start <= 0) {
    for (;;) {
      // Without the user's agreement nothing is installed.
      if (ExecutePage<TLicensePage>() != TtlDirection::tldForward) throw CancelError();
      FStages->SetPos(0);
      FPlayer->Init(FStages, nullptr, true);
      FGlobalConfig->SetPos(0);
      FPlayer->Init(FGlobalConfig, FGlobalCFGData, true);
      if (FPlayer->Start() != sWork) return;
      TtlDirection direction = ExecScopeChoice();
      if (direction == TtlDirection::tldBack) continue;
      if (direction != TtlDirection::tldForward) throw CancelError();
      direction = ExecInstallPath();
      if (direction == TtlDirection::tldBack) continue;
      if (direction != TtlDirection::tldForward) throw CancelError();
      break;
    }
  } else {
    // The run goes on from the record that follows the reboot.
    if (start > FTotalSize)
      throw Error(Format(L"The position to continue from (%d) lies beyond the end of the installation script (%d).",
                         {start, FTotalSize}));
    // Stopped inside containers, the run plays them again from the outermost one's head.
    inside = ParseContainerPath(FVariables->GetValueDef(L"ContinueIn", Variant(L"")).ToString());
    int64_t seek = inside.empty() ? start : inside.front().Head;
    if (seek > start)
      throw Error(Format(L"The containers to continue in begin behind the position to continue from (%d).", {start}));
    FERRY_ASSERT(FUnpacker);
    TtlTasks::WaitFor([&] { FUnpacker->SeekScript(seek); }, {});
    offset = FUnpacker->DataOffset();
    // The position is used up: a rollback of this run plays the whole uninstall log.
    FVariables->SetValue(L"Continue", Variant(L"0"));
    FVariables->SetValue(L"ContinueIn", Variant(L""));
  }
  ItlStreamPtr data = Data();
  if (!data) throw Error(L"The script is empty.");
  ItlStreamPtr undo;
  // A patch leaves the product's uninstall log alone: uninstalling removes the patched files by the
  // product's own records. What the patch replaces is kept for this run only, to be put back when the
  // patch fails: a half-patched product would neither work nor take another try of the patch.
  ItlStreamPtr patchUndo;
  const bool patch = ToBoolean(FVariables->GetText(L"PatchMode", L"False"));
  if (patch) {
    patchUndo = TtlStream::Create();
    undo = patchUndo;
  } else {
    // A new log would drop the records of an earlier run that was killed before it registered the
    // product, and with them the only copies of what that run overwrote: they are played back first.
    // A run that waits for its continuation after a reboot is not unfinished in this sense.
    if (start == 0 && UnfinishedUnInstallLog() && !IsRebootPostponed()) {
      Log(L"An earlier installation did not finish: what it changed is undone first.");
      ItlStreamPtr left = UnInstallLog(TUninstallLogMode::umRead, 0);
      left->SetPos(left->Get_Size());
      FPlayer->Init(left, nullptr, false);
      left.reset();
      // Not played to its end, the log stays for the next try.
      if (StartProgress(L"TRollBackPage") != sWork) return;
    }
    undo = UnInstallLog(start == 0 ? TUninstallLogMode::umCreate : TUninstallLogMode::umAppend, 0);
  }
  FPlayer->Init(data, undo, true, FTotalSize, true, offset);
  if (!inside.empty()) FPlayer->ResumeInside(inside, start);
  FGlobalCFGData->SetPos(FGlobalCFGData->Get_Size());
  FPlayer->Init(FGlobalCFGData, nullptr, false);
  undo.reset();
  FRollBackMode = rsRollBack;
  FScriptStarted = !patch;
  TState result = StartProgress(L"TInstallProgressPage");
  if (patch && result == sWork && start <= 0 && patchUndo->Get_Size() == 0) {
    // Every module kept (or none of them meant for this machine): the product is as it was, and a patch
    // listed as installed would claim otherwise. A run continued after a reboot did its part before it.
    ReportPatchFault(
        L"The patch replaced no module: the installed files were kept, and the patch is not listed as installed.");
    FRollBackMode = rsNone;
    return;
  }
  if (patch && result == sWork && !KeepPatchUndo(patchUndo)) result = sCancel;
  if (patch && result == sWork) AddInstalledPatch();
  if (patch && result != sWork && !(FPlayer->RebootNeeded() && FExitCode == c_ExitCodeSuccess)) {
    Log(L"The patch failed. The files it replaced will be restored.");
    FPlayer->Init(patchUndo, nullptr, false);
    StartProgress(L"TRollBackPage");
    FRollBackMode = rsNone;
    return;
  }
  if (result == sWork) {
    FScriptStarted = false;
    FRollBackMode = rsNone;
    ExecutePage<TWarningsPage>();
    if (FPlayer->IsFeatureOn(L"NeedReboot")) {
      FVariables->SetValue(L"ShowFinish", Variant(true));
      StartProduct(L"TRebootFinishPage");
    } else {
      BackupUnInstallLog();
      StartProduct(L"TInstallFinishPage");
    }
  } else if (FPlayer->RebootNeeded() && FExitCode == c_ExitCodeSuccess) {
    // Stopped for the reboot the script asked for: nothing failed, the rest comes with the continued run.
    FScriptStarted = false;
    FRollBackMode = rsNone;
  } else if (!ToBoolean(FVariables->GetValueDef(L"NeedRepair", Variant(L"False")).ToString())) {
    FRollBackMode = rsNone;
  }
}

void TInstaller::ReportPatchFault(const std::wstring& text) {
  LogError(text);
  if (FExitCode == c_ExitCodeSuccess) FExitCode = c_ExitCodeError;
  if (ferry::IsSilent()) Msg(text, TMessageType::mtError);
  else Dialog(TtlDialogType::dtError, L"", text, false);
}

// What a patch did joins the product's uninstall log: uninstalling the product then also removes the
// modules the patch added (and puts back, on the way, what it replaced). A patch that can't be recorded
// so is rolled back rather than left to stay behind after the product.
bool TInstaller::KeepPatchUndo(const ItlStreamPtr& undo) {
  try {
    {
      ItlStreamPtr log = UnInstallLog(TUninstallLogMode::umAppend, 0);
      // A record points at its own start and end: behind the log's records, each is moved by the log's size.
      const int64_t base = log->GetPos();
      undo->SetPos(0);
      while (undo->RemainSize() > 0) {
        const int64_t start = undo->GetPos();
        const uint64_t head = static_cast<uint64_t>(undo->ReadInt64());
        const int64_t end = RecordEnd(head);
        if (end - start < c_MinRecordSize || end > undo->Get_Size()) throw Error(L"The data is corrupted.");
        log->WriteInt64(static_cast<int64_t>((head & c_VerMask) | static_cast<uint64_t>(end + base)));
        log->CopyFrom(undo, end - start - PlaceForPointerToEndOperationData - PlaceForPointerToStartOperationData);
        undo->ReadInt64();
        log->WriteInt64(start + base);
      }
      log->Flush();
    }
    BackupUnInstallLog();
    return true;
  } catch (const Error& e) {
    ReportPatchFault(e.Message());
    return false;
  }
}

// A repair or an upgrade has played the product's uninstall log, the patches' records in it included,
// and put the package's own files back: the patches are gone, and the list must say so. The user is told
// which patches to apply again.
void TInstaller::ForgetInstalledPatches() {
  std::wstring list = FVariables->GetText(L"SetupPath") + L"\\InstalledPatches.txt";
  if (!FileSystem().FileExists(list)) return;
  std::wstring names;
  {
    ItlStreamPtr file = TtlStream::Create(list, ssLoader, c_ToggleSize);
    for (const std::wstring& line : Split(FromUtf8(file->ReadStrBuf(file->Get_Size())), L"\n"))
      if (!Trim(line).empty()) names += (names.empty() ? L"" : L", ") + Trim(line);
  }
  if (!FileSystem().RemoveFile(list)) throw Error(Format(L"Unable to delete the file \"%s\"", {list}));
  if (names.empty()) return;
  std::wstring text = L"The product's own files are installed again; the patches applied before are no longer "
                      L"installed. Apply them again: " + names;
  Log(text);
  if (ferry::IsSilent()) Msg(text, TMessageType::mtWarning);
  else if (FPlayer) FPlayer->AddMessage(text, TtlDialogType::dtWarning);
}

// The list names the patches applied, one suffix a line; written once the patch has gone through, so
// that a failed patch is not listed and a patch continued after a reboot is listed once.
void TInstaller::AddInstalledPatch() {
  std::wstring suffix = FVariables->GetText(L"Suffix");
  const std::wstring folder = FVariables->GetText(L"SetupPath");
  FileSystem().ForceDirectories(folder);
  ItlStreamPtr file = TtlStream::Create(folder + L"\\InstalledPatches.txt", ssPersistent, c_ToggleSize);
  file->SetPos(file->Get_Size());
  file->WriteStrBuf(ToUtf8(suffix) + "\r\n");
  file->Flush();
}

TtlDirection TInstaller::ExecScopeChoice() {
  if (!ScopeChoiceOpen()) return TtlDirection::tldForward;
  TtlDirection direction = ExecutePage<TScopePage>();
  if (direction != TtlDirection::tldForward) return direction;
  const bool forMe = ToBoolean(FVariables->GetText(L"InstallForMe", L"False"));
  SetScope(forMe ? TScopeKind::skUser : TScopeKind::skMachine);
  if (!forMe && !platform::Elevation().IsElevated()) {
    // The copy goes on where this run is: the stage answers and the password go with it, through the
    // channel, never on its command line.
    std::vector<std::wstring> extra = {L"-AllUsers"};
    for (const std::wstring& id : FCFG) extra.push_back(L"-" + id + L"=" + FVariables->GetText(id));
    if (!FPackagePassword.empty()) extra.push_back(L"-SetupPassword=" + FPackagePassword);
    ContinueElevated(extra);
  }
  return TtlDirection::tldForward;
}

TtlDirection TInstaller::ExecInstallPath() {
  if (ToBoolean(FVariables->GetText(L"PatchMode", L"False"))) return TtlDirection::tldForward;
  for (;;) {
    TtlDirection result = ExecutePage<TInstallPathPage>();
    if (result != TtlDirection::tldForward) return result;
    std::wstring path = FVariables->GetText(L"InstallPath");
    bool merge = ToBoolean(FVariables->GetValueDef(L"MergeInstallPath", Variant(L"False")).ToString());
    if (!path.empty() && !merge && FolderHasFiles(path)) {
      int answer = Dialog(TtlDialogType::dtWarning, Tr(L"The installation folder is not empty."),
                          Format(Tr(L"If you install %s to this folder, the existing files can be replaced.\r\n\r\nThis may "
                                    L"cause problems with other applications that use these files.\r\n\r\nDo you really "
                                    L"want to install it to this folder?"),
                                 {FCurrent.Title()}),
                          true);
      if (answer == c_ResultYes) return TtlDirection::tldForward;
      continue;
    }
    return TtlDirection::tldForward;
  }
}

void TInstaller::UnInstall() {
  Log(L"Start the uninstallation process");
  TSetupInfo installed = InstalledInfo();
  // After a failed first installation nothing may be registered yet; its rollback is this package's own.
  // So is the rollback of an installation over an older product that is still there because its removal
  // failed: removing that product again would neither undo this package's changes nor succeed.
  if (installed.HasID() && installed.Compatible != TCompatible::cmSame && FRollBackMode != rsRollBack) {
    UnInstallIncompatibles();
    ExecutePage<TWarningsPage>();
    ExecutePage<TUnInstallFinishPage>();
    return;
  }
  FVariables->SetValue(L"UnInstalling", Variant(true));
  FVariables->SetValue(L"Dangerous__Operation", Variant(true));
  int64_t start = ToInt64(FVariables->GetValueDef(L"Continue", Variant(L"0")).ToString());
  Log(L"Loading uninstallation data");
  ItlStreamPtr log;
  try {
    log = UnInstallLog(TUninstallLogMode::umRead, start);
  } catch (const Error&) {
    // A first installation that failed before it recorded anything has nothing to roll back.
    if (FRollBackMode != rsRollBack) throw;
    log = TtlStream::Create();
  }
  if (FUnInstallStages && FUnInstallStages->Get_Size() > 0) {
    FUnInstallStages->SetPos(0);
    FPlayer->Init(FUnInstallStages, nullptr, true);
    if (StartProgress(L"TUnInstallPage") != sWork) return;
  }
  if (start == 0) {
    for (const ItlStreamPtr& scenario : {FGlobalConfig, FConfiguration, FUnInstall}) {
      if (!scenario) continue;
      scenario->SetPos(0);
      FPlayer->Init(scenario, nullptr, true);
    }
  }
  // Continued after a reboot, the log stays where the records already played begin.
  if (start == 0) log->SetPos(log->Get_Size());
  FPlayer->Init(log, nullptr, false);
  if (FPostUnInstall) {
    FPostUnInstall->SetPos(0);
    FPlayer->Init(FPostUnInstall, nullptr, true);
  }
  FGlobalCFGData->SetPos(FGlobalCFGData->Get_Size());
  FPlayer->Init(FGlobalCFGData, nullptr, false);
  log.reset();
  if (FRollBackMode == rsRollBack) {
    FRollBackMode = rsNone;
    // A failed installation leaves nothing behind, its uninstall log and stored setup included. A rollback
    // that passed over records it could not undo has still played the log to its end: nothing is left to
    // play again.
    if (StartProgress(L"TRollBackPage") != sCancel) RemoveSetupFolder();
    return;
  }
  if (StartProgress(L"TUnInstallPage") != sWork) return;
  RemoveSetupFolder();
  FVariables->SetValue(L"Finished", Variant(true));
  ExecutePage<TUnknownFilesPage>();
  ExecutePage<TWarningsPage>();
  ExecutePage<TUnInstallFinishPage>();
}

void TInstaller::RemoveSetupFolder() {
  std::wstring file = FVariables->GetText(L"SetupFile");
  std::wstring folder = FVariables->GetText(L"SetupPath");
  if (!file.empty()) {
    const size_t cut = file.find_last_of(L"\\/");
    folder = cut == std::wstring::npos ? L"" : file.substr(0, cut);
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';  // the drive's root
  }
  if (folder.empty() || IsRootFolder(folder)) return;
  // Started from the installed-programs list, this program is the stored setup itself: it cannot delete
  // the file it runs from, so that file and the folder go once this process has ended.
  std::wstring self = ProgramPath();
  std::wstring inside = LowerCase(TrimRight(folder, L"\\") + L"\\");
  if (!LowerCase(self).starts_with(inside)) {
    SafeDeleteDir(folder);
    return;
  }
  const std::wstring base = TrimRight(folder, L"\\") + L"\\";
  for (const auto& entry : platform::ListFolderEntriesWithLinks(folder)) {
    const std::wstring path = base + entry.Name;
    if (SameText(path, self)) continue;
    if (entry.IsFolder) SafeDeleteDir(path);
    else SafeDeleteFile(path);
  }
  try {
    if (platform::RemoveLocked(self, true))
      Log(L"The setup program " + self +
          L" is removed at the next restart: its path cannot be named in a removal script.");
  } catch (const std::exception& e) {
    Log(L"The setup program will stay in " + folder + L": " + FromUtf8(e.what()));
  }
}

TState TInstaller::Update() {
  Log(L"Start the update process");
  TSetupInfo installed = InstalledInfo();
  bool newer = FCurrent.FileDesc.CompareVersion(installed.FileDesc, false) > 0;
  FVariables->SetValue(L"BuildUpdate", Variant(newer && FCurrent.FileDesc.Major == installed.FileDesc.Major &&
                                                FCurrent.FileDesc.Minor == installed.FileDesc.Minor));
  std::wstring page = newer ? L"TUpgradePage" : L"TRepairPage";
  if (!newer) FVariables->SetValue(L"Repair", Variant(true));
  if (ExecutePage<TLicensePage>() != TtlDirection::tldForward) throw CancelError();
  FVariables->SetValue(L"Update", Variant(true));
  // The installed version is removed before the new one is installed: a package that cannot be read to
  // its end (cut, damaged, or opened with a password that only fits its project data) must be found out
  // while that version is still there and nothing has changed.
  Log(L"Checking the installation package");
  if (FWizard) ExecInMainThread([this] { FWizard->StartActivity(N_(L"Checking the installation package")); });
  try {
    TtlTasks::WaitFor([this] { VerifyScript(); }, {});
  } catch (...) {
    if (FWizard) ExecInMainThread([this] { FWizard->StopActivity(); });
    throw;
  }
  if (FWizard) ExecInMainThread([this] { FWizard->StopActivity(); });

  auto add = [this](const ItlStreamPtr& s, const ItlStreamPtr& undo) {
    if (!s) return;
    s->SetPos(0);
    FPlayer->Init(s, undo, true);
  };
  add(FStages, nullptr);
  add(FGlobalConfig, FGlobalCFGData);
  add(FConfiguration, FCFGData);
  TState result = StartProgress(page);
  if (result != sWork) return result;

  if (installed.ID == FCurrent.ID) {
    add(FUnInstall, nullptr);
    ItlStreamPtr old = UnInstallLog(TUninstallLogMode::umRead, 0);
    old->SetPos(old->Get_Size());
    FPlayer->Init(old, nullptr, false);
  }
  add(FPostUnInstall, nullptr);
  result = StartProgress(page);
  if (result != sWork) return result;
  ForgetInstalledPatches();

  ResetUnPack();
  ItlStreamPtr data = Data();
  if (!data) throw Error(L"The script is empty.");
  ItlStreamPtr undo = UnInstallLog(TUninstallLogMode::umCreate, 0);
  FPlayer->Init(data, undo, true, FTotalSize, true, 0);
  FCFGData->SetPos(FCFGData->Get_Size());
  FPlayer->Init(FCFGData, nullptr, false);
  FGlobalCFGData->SetPos(FGlobalCFGData->Get_Size());
  FPlayer->Init(FGlobalCFGData, nullptr, false);
  undo.reset();
  FVariables->SetValue(L"Dangerous__Operation", Variant(true));
  result = StartProgress(page);
  if (result != sWork) return result;

  ExecutePage<TWarningsPage>();
  BackupUnInstallLog();
  if (newer) StartProduct(L"TUpgradeFinishPage");
  else ExecutePage<TRepairFinishPage>();
  return result;
}

void TInstaller::StartProduct(const std::wstring& finishPage) {
  FVariables->SetValue(L"Finished", Variant(true));
  std::wstring keyFile = FVariables->GetText(L"KeyFile");
  if (ferry::IsSilent()) return;
  // The finish page (a reboot is due, or the project asks for it) leaves starting the product to the user.
  if (FPlayer->IsFeatureOn(L"ShowFinish")) {
    TBasePage(finishPage).Execute();
    return;
  }
  if (keyFile.empty() || !platform::IsFilePath(keyFile)) return;
  FPlayer->SetDescription(L"Starting of " + FVariables->GetText(L"Title"));
  // The product runs with the user's own rights, not with the setup's elevated ones.
  platform::Exec(keyFile, L"", true, false, true);
  for (int waited = 0;; waited += 100) {
    platform::UniqueHandle process = platform::GetProcess(keyFile, true);
    if (process && platform::ActivateApp(process)) return;
    if (waited >= 15000) throw Error(L"Failed to start " + FVariables->GetText(L"Product"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TInstaller::InitStage(const TStageDesc& stage) {
  if (FStageDesc) return;
  FStageDesc = stage;
  FFeatureGroup.clear();
  FHasCMDFeature = false;
}

void TInstaller::LockMainWindow() {
  if (FWizard) ExecInMainThread([this] { FWizard->Lock(true); });
}

void TInstaller::UnLockMainWindow() {
  if (FWizard) ExecInMainThread([this] { FWizard->Lock(false); });
}

void TInstaller::AddStageControl(const TimControlInfo& control) {
  TimControlInfo info = control;
  if (!info.Hidden && FStageDesc) {
    Log(L"Initialization step \"" + FStageDesc->Caption + L"\"");
    // One page per stage: its controls are made once the stage is complete (WaitForStage).
    if (FWizard && !FStagePageOpen) {
      bool showBack = (FPlayer && FPlayer->StagesHistoryCount() >= 2) || InstalledInfo().HasID();
      ExecInMainThread([&] {
        if (!FStageDesc->WaitMessage.empty()) FWizard->StartActivity(FStageDesc->WaitMessage);
        FWizard->OpenStage(*FStageDesc, showBack);
      });
      FStagePageOpen = true;
    }
  }
  std::vector<std::wstring> names = Split(info.ID, L";");
  std::wstring id = names.empty() ? info.ID : names.front();
  if (std::find(FCFG.begin(), FCFG.end(), id) != FCFG.end() && info.DataType == L"Select")
    info.Default = FVariables->GetText(id);
  if (Same(info.DataType, {L"Feature"})) {
    info.CmdValue = L"False";
    for (const std::wstring& name : names) {
      if (FCMDVariables->Exists(name)) {
        info.CmdValue = FCMDVariables->GetText(name);
        FHasCMDFeature = true;
        break;
      }
    }
  } else {
    // An answer given on the command line replaces the input's default, so that a silent run can be
    // told every answer a user would give in the wizard.
    for (const std::wstring& name : names) {
      if (FCMDVariables->Exists(name)) {
        // As typed: the command-line store expands nothing it is asked for here.
        info.Default = FCMDVariables->GetValueDef(name, Variant(L""), false).ToString();
        FCmdAnswers.insert(VariableKey(id));
        break;
      }
    }
  }
  info.ID = id;
  AddCFG(id, Same(info.DataType, {L"Password"}));
  FFeatureGroup.push_back(info);
}

TtlDirection TInstaller::WaitForStage() {
  Log(L"Preparing controls for the step.");
  if (!FStageDesc) throw Error(L"Stage not initialized.");
  bool created = false;
  // An answer from the command line meets the rule the wizard holds its input to, before anything is changed:
  // a refused one ends the run, in the wizard too (its control would show the text as it came).
  for (const TimControlInfo& info : FFeatureGroup) {
    if (FAnswered.count(info.ID) || !FCmdAnswers.count(VariableKey(info.ID))) continue;
    if (std::optional<std::wstring> rule = BrokenAnswerRule(info, info.Default)) {
      OnError(RefusedAnswerMessage(info, *rule), TInstallErrorType::etFatal);
      throw CancelError();
    }
  }
  for (TimControlInfo& info : FFeatureGroup) {
    // An answer, given on the command line or typed, is data: a "$(...)" in it is kept as it stands. A
    // default of the scenario is a template like any other of its texts.
    bool answer = FAnswered.count(info.ID) || FCmdAnswers.count(VariableKey(info.ID));
    if (FAnswered.count(info.ID)) {
      // Back (or Next again) to a page already answered: its controls start from the user's answers.
      info.Default = FVariables->GetText(info.ID);
    } else if (Same(info.DataType, {L"Feature"})) {
      if (FHasCMDFeature) info.Default = info.CmdValue;
      else if (info.Default.empty()) info.Default = L"True";
    }
    FVariables->SetValue(info.ID, Variant(answer ? LiteralText(info.Default) : info.Default));
    Log(L"   " + info.ID + L": " + (Same(info.DataType, {L"Password"}) ? std::wstring(L"********") : info.Default));
    if (!info.Hidden && FWizard && FStagePageOpen) {
      bool added = false;
      ExecInMainThread([&] { added = FWizard->AddStageControl(info); });
      created = created || added;
    }
  }
  std::vector<TimControlInfo> controls = std::move(FFeatureGroup);
  FFeatureGroup.clear();
  FStageDesc.reset();
  // Nobody can correct a missing answer in a silent run: it ends before the installation changes anything.
  if (IsSilent())
    for (const TimControlInfo& info : controls)
      if (!info.Hidden && static_cast<int64_t>(FVariables->GetText(info.ID).size()) < info.MinLen) {
        OnError(Format(L"The length of the \"%s\" must be at least %d. Give it on the command line as -%s=<value>.",
                       {info.Caption.empty() ? info.ID : info.Caption, info.MinLen, info.ID}),
                TInstallErrorType::etFatal);
        throw CancelError();
      }
  FStagePageOpen = false;
  // What is typed into a password input never shows in the log, whatever operation uses it later.
  auto hidePasswords = [&] {
    for (const TimControlInfo& info : controls)
      if (Same(info.DataType, {L"Password"})) HideInLog(FVariables->GetText(info.ID));
  };
  if (!created) {
    hidePasswords();
    Log(L"The step was skipped.");
    return TtlDirection::tldForward;
  }
  ExecInMainThread([this] { FWizard->StopActivity(); });
  TtlDirection result = FWizard->WaitForStage();
  hidePasswords();
  for (const TimControlInfo& info : controls)
    if (!info.Hidden) FAnswered.insert(info.ID);
  Log(L"The step is complete.");
  return result;
}

void TInstaller::ShutDown(const std::wstring& name) {
  RestartManager().ShutDown(name, true);
  // A restart manager that does not see the program (none on this system, or one that lists nothing)
  // has closed nothing: the program is then asked to close through its windows, as a person would. Still
  // running afterwards is a failure, never a success.
  if (!name.empty() && platform::GetProcess(name, true) && !platform::CloseProgram(name, 10000))
    throw Error(L"Cannot close the application.");
}

void TInstaller::SetResource(const std::wstring& name) { RestartManager().SetResource(name); }

std::vector<platform::ProcessInfoPtr> TInstaller::BlockingApps(bool queryOnly) {
  std::vector<platform::ProcessInfoPtr> apps;
  RestartManager().GetBlockApp(queryOnly, apps);
  return apps;
}

void TInstaller::Quit(bool finalize) {
  if (FWizard && finalize) ExecInMainThread([this] { FWizard->StartFinalization(); });
  if (FPlayer) FPlayer->Stop();
  if (FWizard) ExecInMainThread([this] { FWizard->Close(); });
}

}  // namespace ferry
