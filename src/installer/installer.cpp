#include "installer/installer.h"

#include <optional>

#include "engine/operation_info.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/scope_choice.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/restart_manager.h"
#include "platform/system.h"
#include "platform/system_folders.h"

namespace ferry {

TInstaller::TInstaller() {
  FCurrent.FileDesc.Product = L"Unknown";
}

void TInstaller::Run() {
  int code = RunSequence();
  platform::TerminateOwnProcess(code);
}

int TInstaller::RunSequence() {
  try {
    // 1, 3: the main window and the restart-manager session belong to the wizard and the system layer.
    // 2: every thread started later switches it off too, through the thread start hook.
    platform::DisableWowRedirection();
    // 4-5: the root variable store (this controller answers what it does not hold), the command line and
    // the machine's facts, environment and folders.
    FRoot = TOperationInfo::Create(nullptr, nullptr, this);
    FVariables = FRoot;
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
    platform::LoadEnviromentVariables(*FVariables);
    // 6-7
    FSetupFileName = FCMDVariables->GetValueDef(L"ExternalData", Variant(ProgramPath()), false).ToString();
    FVariables->SetValue(L"Dangerous__Operation", Variant(false));
    // 8
    try {
      InitLog();
    } catch (...) {
      FExitCode = c_ExitCodeErrorLogInit;
      throw;
    }
    // The window shows the loading's activity; a silent run makes none.
    if (!ferry::IsSilent() && Wizard()) {
      Wizard()->Create(*this);
      FWizard = Wizard();
    }
    // 9-10
    Log(L"");
    Log(L"Start");
    Log(L"Computer: " + platform::FullComputerName());
    Log(L"Version: " + OwnVersion());
    for (const auto& value : platform::IgnoredEnvironmentValues())
      Log(Format(L"The environment value %s=\"%s\" is ignored: the system's folder \"%s\" is used.",
                 {value.Name, value.Ignored, value.Used}));
    FCurrent.FileDesc.Product = L"Unknown";
    FCurrent.ID = {};
    // The signature first: a changed program or package must not get as far as its start-up scenario.
    VerifyOwnProgram();
    // A wrong value is found before anything is changed, not when the run is over.
    RebootExitCode();
    // 11
    try {
      OpenPackage();
    } catch (const CancelError&) {
      throw;
    } catch (const Error& e) {
      throw Error(L"Failed to open the installation package with this error:\r\n\"" + e.Message() + L"\"");
    }
    AcceptExternalData();
    // 12: loading runs on a background task while this thread keeps the window alive
    try {
      TtlTasks::WaitFor([this] { InitData(); }, {});
    } catch (const CancelError&) {
      throw;
    } catch (const ScopeError&) {
      throw;
    } catch (const Error& e) {
      if (e.Message().empty()) throw CancelError();
      LogError(e.Message());
      throw Error(L"The data is corrupted.");
    }
    // 13
    if (HasSwitch(L"simulatebug")) throw Error(L"<<This sample error. NO BUG!>>");
    // 14
    if (FExitCode != c_ExitCodeSuccess) throw CancelError();
    // 15
    if (PreChecks()) {
      DispatchMode();
      Log(L"Finish");
    }
  } catch (const CancelError&) {
  } catch (const Error& e) {
    OnError(e.Message(), TInstallErrorType::etFatal);
  } catch (const std::exception& e) {
    OnError(FromUtf8(e.what()), TInstallErrorType::etFatal);
  }
  // Only a run that failed no other way is reported as cancelled or as waiting for its reboot.
  bool failed = FExitCode != c_ExitCodeSuccess;
  if (!failed && FUserCancelled) {
    FExitCode = c_ExitCodeUserCancelled;
  } else if (!failed && ferry::IsSilent() && FPlayer &&
             (FPlayer->RebootNeeded() || FPlayer->IsFeatureOn(L"NeedReboot"))) {
    try {
      if (std::optional<int> code = RebootExitCode()) FExitCode = *code;
    } catch (const Error&) {
    }
  }
  FinalBlock(failed);
  return FExitCode;
}

std::optional<int> TInstaller::RebootExitCode() {
  if (!FCMDVariables || !FCMDVariables->Exists(L"RebootExitCode")) return std::nullopt;
  std::wstring text = Trim(FCMDVariables->GetValueDef(L"RebootExitCode", Variant(L""), false).ToString());
  // A bare switch reads as True.
  if (SameText(text, L"True")) return c_ExitCodeRebootRequired;
  bool digits = !text.empty() && text.size() <= 10 && text.find_first_not_of(L"0123456789") == std::wstring::npos;
  if (!digits || std::stoll(text) > 2147483647)
    throw Error(L"The value of -RebootExitCode is not an exit code (a number from 0 to 2147483647): \"" + text +
                L"\"");
  return static_cast<int>(std::stoll(text));
}

std::wstring TInstaller::OwnVersion() {
  try {
    return TtlFileDesc::Load(ProgramPath()).FullVersion();
  } catch (const std::exception&) {
    return L"";
  }
}

void TInstaller::FinalBlock(bool failed) {
  // Tells users (and the benchmark) what memory a run of this package needed.
  if (std::optional<uint64_t> peak = FileSystem().PeakWorkingSetSize())
    Log(L"Peak working set: " + std::to_wstring((*peak + 512 * 1024) / (1024 * 1024)) + L" MiB");
  Log(L"Exit with code: " + std::to_wstring(FExitCode));
  if (FPlayer && failed && FWizard && !ferry::IsSilent()) {
    // Whatever page the failure left open, the logs page asks the user to help; closing it ends the run.
    FWizard->ExecutePage(L"TLogsPage");
  }
  if (FWizard) FWizard->Close();
}

std::vector<std::wstring> TInstaller::GetBlockApp(bool refresh) {
  std::vector<std::wstring> names;
  // A failed query is no list of holders: the error then counts as an error of the run.
  try {
    for (const auto& app : BlockingApps(refresh)) names.push_back(app->GetName());
  } catch (const Error& e) {
    LogError(e.Message());
  }
  return names;
}

void TInstaller::OnError(const std::wstring& text, TInstallErrorType type) {
  LogError(text);
  if (FExitCode != c_ExitCodeErrorLogInit) {
    if (type == TInstallErrorType::etFatal) FExitCode = c_ExitCodeFatalError;
    // An error of the rollback that follows a fatal one must not hide what made the run fail.
    else if (FExitCode != c_ExitCodeFatalError && GetBlockApp(false).empty()) FExitCode = c_ExitCodeError;
  }
  if (IsSilent()) {
    Msg(HideSecrets(text), TMessageType::mtError);
    if (FPlayer) FPlayer->Stop();
    return;
  }
  FLastError = text;
  if (type == TInstallErrorType::etFatal && FPlayer) FPlayer->SetDescription(text);
  // Applications holding the files the run needs: the user closes them (or has them closed) and the
  // operation is tried again.
  if (type != TInstallErrorType::etFatal && FWizard && FPlayer && !GetBlockApp(false).empty() &&
      FWizard->ExecutePage(L"TLockPage")) {
    ExecInMainThread([this] { FWizard->Back(); });
    return;
  }
  const wchar_t* page = type == TInstallErrorType::etFatal   ? L"TFatalErrorPage"
                        : type == TInstallErrorType::etMajor ? L"TMajorErrorPage"
                                                             : L"TMinorErrorPage";
  // The page's answer has already told the player what to do; the page it covered comes back.
  if (FWizard && FWizard->ExecutePage(page)) {
    ExecInMainThread([this] { FWizard->Back(); });
    return;
  }
  // No window to ask in: the error is shown, and nobody is left to answer a retry.
  platform::ShowTaskDialog(Caption(), L"", text, platform::DialogIcon::Error, false);
  if (FPlayer && type != TInstallErrorType::etFatal) FPlayer->Stop();
}

void TInstaller::RetryAfterError() {
  if (FExitCode != c_ExitCodeErrorLogInit) FExitCode = c_ExitCodeSuccess;
}

std::wstring TInstaller::Caption() {
  return FVariables ? FVariables->GetValueDef(L"Title", Variant(std::wstring(L"Setup"))).ToString() : L"Setup";
}

bool TInstaller::GetValue(ItlVariables&, const std::wstring&, Variant&) { return false; }

}  // namespace ferry
