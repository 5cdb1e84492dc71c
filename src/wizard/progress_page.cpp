/*
 * Builds the progress pages from a fixed table of kinds and keeps their bar and file label in step
 * with the player by polling it. CreateControls makes two brushes, the file label, a progress
 * control for screen readers, and three statics painted as frame, inner area and filled bar, then
 * starts a timer. Layout places them and reapplies the stored fraction. On each timer tick OnTimer
 * reads the player's description, progress and size and passes the ratio to SetPosition, which
 * sizes the bar inside the inner static and copies the value to the progress control. Message
 * gives the frame and bar statics the page's brushes.
 */
#include "wizard/progress_page.h"

#include <algorithm>
#include <cmath>

#include <commctrl.h>

#include "foundation/catalog.h"
#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// Message handles only WM_TIMER with this id, and the destructor kills it; the interval below is
// in milliseconds, so the player is read four times a second.
constexpr UINT_PTR c_ProgressTimer = 2;
constexpr UINT c_ProgressInterval = 250;
// The progress control's range: a fraction of 0.5 sets position 500, so the control moves in steps
// of a tenth of a percent.
constexpr int c_MeterRange = 1000;
constexpr COLORREF c_FrameColor = RGB(160, 160, 160), c_ProgressColor = RGB(0, 160, 180);
const wchar_t* const c_Working = N_(L"Please wait while the installation program is performing all necessary operations.");
const wchar_t* const c_RollingBack = N_(L"Please wait while the installation program is rolling back performed operations.");

// FindProgressKind looks these up by class name. The last two flags are Rollback and CanCancel, so
// only the rollback page shows its own instruction, and the uninstall and rollback pages hide
// Cancel.
constexpr TProgressKind c_Kinds[] = {
    {L"TInstallProgressPage", N_(L"Installing"), L"InstallIcon", false, true},
    {L"TUnInstallPage", N_(L"Uninstalling"), L"UnInstallIcon", false, false},
    {L"TRollBackPage", N_(L"Rollback"), L"RollBackIcon", true, false},
    {L"TUpgradePage", N_(L"Upgrade and modification"), L"UpgradeIcon", false, true},
    {L"TRepairPage", N_(L"Repairing or modification"), L"RepairIcon", false, true},
};
}  // namespace

const TProgressKind* FindProgressKind(const std::wstring& className) {
  for (const auto& kind : c_Kinds)
    if (className == kind.ClassName) return &kind;
  return nullptr;
}

TProgressPage::TProgressPage(TMainForm& form, const TProgressKind& kind)
    : TBasePage(form, kind.ClassName, kind.Title, kind.Icon), FKind(kind) {}

// The timer belongs to the page's window, so it is killed only while that window exists; the
// brushes are GDI objects the page created and frees itself.
TProgressPage::~TProgressPage() {
  if (FHandle) KillTimer(FHandle, c_ProgressTimer);
  if (FFrameBrush) DeleteObject(FFrameBrush);
  if (FBarBrush) DeleteObject(FBarBrush);
}

void TProgressPage::CreateControls() {
  // In high contrast the frame and the bar take the system's text and highlight colours instead of
  // the fixed ones.
  FFrameBrush = CreateSolidBrush(HighContrast() ? GetSysColor(COLOR_WINDOWTEXT) : c_FrameColor);
  FBarBrush = CreateSolidBrush(HighContrast() ? GetSysColor(COLOR_HIGHLIGHT) : c_ProgressColor);
  // Long paths are shortened in the middle so that the file's name stays readable.
  FFileName = CreateChild(FHandle, L"STATIC", Tr(L"Initializing..."), SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, {});
  // The bar as screen readers know it: a progress control under the drawn one, at its place, whose
  // position changes announce themselves. It clips the drawn bar above it out of its own painting.
  FMeter = CreateChild(FHandle, PROGRESS_CLASSW, L"", WS_CLIPSIBLINGS, {});
  SendMessageW(FMeter, PBM_SETRANGE32, 0, c_MeterRange);
  FFrame = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | WS_CLIPSIBLINGS, {});
  FInner = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | WS_CLIPSIBLINGS, {});
  // The bar is created last and raised to the top, so the filled part lies over the frame, inner
  // and meter windows at the same place.
  FBar = CreateChild(FHandle, L"STATIC", L"", SS_LEFT, {}, c_ProgressBarId);
  SetWindowPos(FBar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetInstruction(FKind.Rollback ? c_RollingBack : c_Working);
  HideNext();
  if (!FKind.CanCancel) ShowWindow(Button(c_CancelId), SW_HIDE);
  SetTimer(FHandle, c_ProgressTimer, c_ProgressInterval, nullptr);
}

void TProgressPage::Layout() {
  TBasePage::Layout();
  // Layout can run before CreateControls; without the bar there is nothing to place.
  if (!FBar) return;
  SetFont(FFileName, NormalFont());
  auto place = [](HWND window, const RECT& r) {
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  place(FFileName, ScaleRect(20, 162, 491, 22, FDpi));
  RECT frame = ScaleRect(20, 184, 500, 19, FDpi);
  place(FFrame, frame);
  // The meter takes exactly the frame's rectangle, so assistive tools find it where the drawn bar
  // is.
  place(FMeter, frame);
  // One pixel inside the frame on every side, so the frame's colour shows as a border around the
  // fill.
  RECT inner{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
  place(FInner, inner);
  // After a resize or DPI change the bar's width is worked out again from the stored fraction.
  SetPosition(FFraction);
}

void TProgressPage::SetPosition(double fraction) {
  // The fraction is stored even before the controls exist, so that Layout can apply it later.
  FFraction = std::clamp(fraction, 0.0, 1.0);
  if (!FInner) return;
  RECT inner;
  GetWindowRect(FInner, &inner);
  // Converts the inner static's screen rectangle to the page's client coordinates, where the bar
  // is moved.
  MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&inner), 2);
  int width = inner.right - inner.left;
  // A fraction of 0.25 over an inner width of 498 pixels gives lround(124.5) = 125 pixels filled.
  int filled = static_cast<int>(std::lround(FFraction * width));
  MoveWindow(FBar, inner.left, inner.top, filled, inner.bottom - inner.top, TRUE);
  auto position = static_cast<WPARAM>(std::lround(FFraction * c_MeterRange));
  // The meter is set only when its position changes, so the same value is not set again on every
  // tick.
  if (static_cast<WPARAM>(SendMessageW(FMeter, PBM_GETPOS, 0, 0)) != position)
    SendMessageW(FMeter, PBM_SETPOS, position, 0);
}

void TProgressPage::OnTimer() {
  auto player = FForm.Controller().Player();
  // With no player the page keeps whatever it shows.
  if (!player) return;
  std::wstring description = player->Description();
  // Between operations the description is empty: the last one stays on the page.
  if (description.empty()) return;
  int64_t size = player->Size();
  // A player that reports no size counts as done, so the bar fills completely.
  SetPosition(size > 0 ? static_cast<double>(player->Progress()) / static_cast<double>(size) : 1.0);
  // The label is rewritten only when its text differs, so an unchanged description causes no
  // repaint.
  if (WindowText(FFileName) != description) SetWindowTextW(FFileName, description.c_str());
}

bool TProgressPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_TIMER && wParam == c_ProgressTimer) {
    OnTimer();
    result = 0;
    return true;
  }
  // Static controls ask their parent for a background brush. The frame and the bar get the page's
  // own brushes; every other static gets the base page's answer.
  if (message == WM_CTLCOLORSTATIC) {
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control == FFrame || control == FBar) {
      result = reinterpret_cast<LRESULT>(control == FFrame ? FFrameBrush : FBarBrush);
      return true;
    }
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
