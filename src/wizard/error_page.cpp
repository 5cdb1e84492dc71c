#include "wizard/error_page.h"

#include <richedit.h>

#include <algorithm>

#include "engine/player.h"
#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/variant.h"
#include "installer/installer.h"
#include "platform/library.h"
#include "wizard/clipboard.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr UINT_PTR c_RetryTimer = 3;
constexpr int c_SecondsToRetry = 30;
constexpr TDesignRect c_ButtonPlace{20, 275, 500, 33};

constexpr TErrorKind c_Kinds[] = {
    {L"TMajorErrorPage", N_(L"An error has occurred"), N_(L"Click the \"Repair\" button to repair or undo the installation."),
     N_(L"Reboot the computer before the repair (recommended)."), N_(L"&Repair >"), TInstallErrorType::etMajor},
    {L"TMinorErrorPage", N_(L"An error has occurred"), N_(L"Close all running programs and click the \"Retry\" button."),
     N_(L"Reboot the computer before trying to fix the error."), N_(L"&Retry >"), TInstallErrorType::etMinor},
    {L"TFatalErrorPage", N_(L"Fatal error has occurred"), nullptr, L"", L"", TInstallErrorType::etFatal},
};

// The fatal page's instruction: the second sentence stands on a line of its own (a run of blanks would
// leave it to the label's wrapping where it lands).
std::wstring FatalInstruction() {
  return Tr(L"The installation will be aborted.\r\nIf the error persists, please contact the Corvane Customer Care team.");
}

const wchar_t* const c_PossibleReasons = N_(
    L"\r\n\r\nPossible reasons:\r\n* The installation package was downloaded incompletely, or it was damaged. Please "
    L"try downloading the package again.\r\n* An error in system software or hardware occurred. Please try rebooting "
    L"the system and restart the installation.");
}  // namespace

const TErrorKind* FindErrorKind(const std::wstring& className) {
  for (const auto& kind : c_Kinds)
    if (className == kind.ClassName) return &kind;
  return nullptr;
}

TErrorPage::TErrorPage(TMainForm& form, const TErrorKind& kind)
    : TStagePage(form, kind.ClassName, kind.Title, L"ErrorIcon", c_ButtonPlace, false), FKind(kind) {}

TErrorPage::~TErrorPage() {
  if (FHandle && FTimerRunning) KillTimer(FHandle, c_RetryTimer);
}

void TErrorPage::CreateControls() {
  TStagePage::CreateControls();
  TInstaller& controller = FForm.Controller();
  controller.Variables().SetValue(L"Reboot", Variant(false));
  auto player = controller.Player();
  if (FKind.Type == TInstallErrorType::etFatal) {
    // The player's description is the error's text; before the player exists only the text is there.
    std::wstring text = player ? player->Description() : L"";
    FReport = (text.empty() ? controller.LastError() : text) + Tr(c_PossibleReasons);
  } else {
    // The player's error is the text OnError was given; a run that failed outside an operation has only that.
    std::wstring error = player ? player->Error() : L"";
    if (error.empty()) error = controller.LastError();
    FReport = Format(Tr(L"Operation:\r\n    %s\r\n\r\nfailed with error:\r\n    %s"),
                     {player ? player->Description() : L"", error});
  }
  static const bool richEdit = platform::LoadSystemLibrary(L"riched20.dll") != nullptr;
  FError = CreateChild(FHandle, richEdit ? RICHEDIT_CLASSW : L"EDIT", L"",
                       ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, {}, c_ErrorReportId);
  if (richEdit) SendMessageW(FError, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(PageColor()));
  SetWindowTextW(FError, FReport.c_str());
  PassDialogKeys(FError);
  SetInstruction(FKind.Instruction ? FKind.Instruction : FatalInstruction());
  ShowBack(true);
  SetWindowTextW(Button(c_BackId), Tr(L"Copy").c_str());
  if (FKind.Type == TInstallErrorType::etFatal) {
    HideNext();
    ShowWindow(Box(), SW_HIDE);
    SetCancelText(L"&Exit");
    SendMessageW(Button(c_CancelId), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    return;
  }
  TimControlInfo reboot;
  reboot.ID = L"Reboot";
  reboot.DataType = L"Boolean";
  reboot.Caption = Tr(FKind.RebootCaption);
  reboot.DialogType = TtlDialogType::dtWarning;
  reboot.Width = 325;
  CreateControl(reboot);
  SetNextText(FKind.NextText);
  if (FKind.Type == TInstallErrorType::etMinor) {
    // The first tick comes at once: the button shows 29 from the start, and the retry comes by itself.
    FTimeToRetry = c_SecondsToRetry;
    SetTimer(FHandle, c_RetryTimer, 1000, nullptr);
    FTimerRunning = true;
    Tick();
  }
}

void TErrorPage::Layout() {
  TStagePage::Layout();
  if (!FError) return;
  SetFont(FError, NormalFont());
  RECT report = ScaleRect(20, 152, 500, 117, FDpi);
  MoveWindow(FError, report.left, report.top, report.right - report.left, report.bottom - report.top, TRUE);
  SendMessageW(FError, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(Scale(8, FDpi), 0));
  // The instruction stands beside the icon, wider than on other pages.
  RECT text;
  GetWindowRect(InstructionLabel(), &text);
  MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&text), 2);
  int width = Scale(430, FDpi);
  int height = std::max<int>(TextHeight(InstructionLabel(), NormalFont(), WindowText(InstructionLabel()), width),
                             text.bottom - text.top);
  MoveWindow(InstructionLabel(), Scale(90, FDpi), text.top, width, height, TRUE);
}

void TErrorPage::Tick() {
  --FTimeToRetry;
  SetNextText(Format(Tr(L"&Retry (%d) >"), {FTimeToRetry}));
  if (FTimeToRetry > 0) return;
  KillTimer(FHandle, c_RetryTimer);
  FTimerRunning = false;
  Accept();
}

void TErrorPage::Next() {
  TStagePage::Next();
  TInstaller& controller = FForm.Controller();
  controller.RetryAfterError();
  bool reboot = ToBoolean(controller.Variables().GetText(L"Reboot", L"False"));
  FForm.Log(reboot ? L"The user clicked the \"Retry with reboot\" button." : L"The user clicked the \"Retry\" button.");
  DoNext(reboot);
}

void TErrorPage::DoNext(bool withReboot) {
  TInstaller& controller = FForm.Controller();
  auto player = controller.Player();
  if (!player) return;
  if (FKind.Type == TInstallErrorType::etMajor) {
    if (withReboot) {
      // The next run starts over.
      player->ContinueAfterReboot(ctStart);
      return;
    }
    controller.Variables().SetValue(L"NeedRepair", Variant(true));
    controller.Variables().SetValue(L"InstallInfo.Version", Variant(controller.InstalledInfo().FileDesc.FullVersion()));
    player->Stop();
    return;
  }
  // The failed operation is the first one of the next run, or it is tried again now.
  if (withReboot) player->ContinueAfterReboot(ctCurrent);
  else player->Continue();
}

void TErrorPage::OnCancel() {
  if (FKind.Type == TInstallErrorType::etFatal) {
    // Exit: the run ends here; the window closes when the run has ended.
    FForm.Log(L"The user clicked the \"Exit\" button.");
    if (auto player = FForm.Controller().Player()) player->Stop();
    FForm.StartFinalization();
    Answer(TtlDirection::tldForward);
    return;
  }
  // No retry comes by itself while the user is asked whether to stop.
  if (FTimerRunning) KillTimer(FHandle, c_RetryTimer);
  Cancel();
  if (FTimerRunning && Done() == TtlDirection::tldNone) SetTimer(FHandle, c_RetryTimer, 1000, nullptr);
}

bool TErrorPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_TIMER && wParam == c_RetryTimer) {
    if (Done() == TtlDirection::tldNone) Tick();
    result = 0;
    return true;
  }
  if (message == WM_COMMAND && lParam != 0 && LOWORD(wParam) == c_BackId) {
    CopyToClipboard(FHandle, FReport);
    result = 0;
    return true;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == c_CancelId) {
    OnCancel();
    result = 0;
    return true;
  }
  return TStagePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
