/*
 * Shows the first failing pre-installation condition from FChecks as a clickable card and keeps
 * checking the conditions while the page waits. When every condition holds, the check timer
 * accepts the page. A click on the card, or Next, runs FixPrecondition: it shuts down the program
 * FChecks names under a locked form and the activity view, then checks again. It repeats while the
 * same condition stays at the top. FFixing is shared with the timer handler, so no check or second
 * fix runs while a fix is in progress.
 */
#include "wizard/preconditions_page.h"

#include <algorithm>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "platform/process.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// These unscaled units are the most space the card may take; Place shrinks its height to fit the
// text.
constexpr int c_PlaceLeft = 20, c_PlaceTop = 149, c_PlaceWidth = 500, c_PlaceHeight = 148;
constexpr COLORREF c_WarningColor = RGB(255, 173, 51), c_HoverColor = RGB(235, 250, 252);
constexpr UINT_PTR c_CheckTimer = 1, c_HoverTimer = 2;
// How often the conditions are looked at again while the page waits: a closed program or an ended setup
// is noticed within this time, without keeping the processor busy.
constexpr UINT c_CheckIntervalMs = 300;
}  // namespace

// The card: a warning strip on the left, the failing condition in large type and what to do under it.
// Clicking an enabled card (or Space on it) asks the page for the fix.
class TPreconditionsPage::TCard : public TWindow {
 public:
  explicit TCard(TPreconditionsPage& page) : FPage(page) {}
  // The hover timer belongs to the card's own window, so its ticks reach TCard::Message and not
  // the page's handler.
  void Create(HWND parent) {
    CreateHandle(parent, WS_CHILD | WS_TABSTOP, 0, L"", {0, 0, 0, 0});
    FCaption = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, {});
    FDescription = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, {});
    FBody = CreateSolidBrush(PageColor());
    SetTimer(FHandle, c_HoverTimer, 100, nullptr);
  }
  ~TCard() override {
    if (FBody) DeleteObject(FBody);
  }
  void Set(const TPreconditionCard& card) {
    FEnabled = card.Enabled;
    SetWindowTextW(FHandle, card.Caption.c_str());
    SetWindowTextW(FCaption, card.Caption.c_str());
    SetWindowTextW(FDescription, card.Description.c_str());
    // An empty caption means no failing condition to show, so the card is hidden.
    ShowWindow(FHandle, card.Caption.empty() ? SW_HIDE : SW_SHOW);
    Repaint();
  }
  // Unscaled, with a 6-pixel strip and 12-pixel padding, a 500-wide area leaves 470 for text. The
  // height is 8 + caption + 4 + description + 8, capped at the area's height.
  void Place(const RECT& area, int dpi) {
    FFont.Make(dpi, 13, false);
    SetFont(FCaption, FFont.Get());
    SetFont(FDescription, FPage.NormalFont());
    int width = area.right - area.left, strip = Scale(6, dpi), pad = Scale(12, dpi);
    int inner = width - strip - 2 * pad;
    int captionHeight = TextHeight(FCaption, FFont.Get(), WindowText(FCaption), inner);
    int descHeight = TextHeight(FDescription, FPage.NormalFont(), WindowText(FDescription), inner);
    int top = Scale(8, dpi), gap = Scale(4, dpi);
    int height = std::min<int>(area.bottom - area.top, top + captionHeight + gap + descHeight + top);
    MoveWindow(FHandle, area.left, area.top, width, height, TRUE);
    MoveWindow(FCaption, strip + pad, top, inner, captionHeight, TRUE);
    MoveWindow(FDescription, strip + pad, top + captionHeight + gap, inner, descHeight, TRUE);
    FStrip = strip;
  }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(FHandle, &client);
        FillSolid(dc, client, c_WarningColor);
        // The body is inset by 1 pixel at the top, right and bottom, so the warning colour shows
        // as the left strip and a thin border.
        FillSolid(dc, {FStrip, 1, client.right - 1, client.bottom - 1}, Body());
        if (GetFocus() == FHandle) {
          RECT focus{FStrip + 2, 3, client.right - 3, client.bottom - 3};
          DrawFocusRect(dc, &focus);
        }
        // A nonzero result reports the background as erased, so the statics are drawn over the
        // colours painted here.
        result = 1;
        return true;
      }
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, Body());
        bool grey = reinterpret_cast<HWND>(lParam) == FDescription && !HighContrast();
        SetTextColor(dc, grey ? RGB(96, 96, 96) : PageTextColor());
        // Returning the body brush makes each static's background match the card, including the
        // hover colour.
        result = reinterpret_cast<LRESULT>(FBody);
        return true;
      }
      case WM_SETCURSOR:
        // A disabled card leaves the cursor to default handling, so no hand is shown.
        if (!FEnabled) return false;
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        result = TRUE;
        return true;
      case WM_LBUTTONUP:
        Click();
        result = 0;
        return true;
      case WM_COMMAND:
        // The statics send STN_CLICKED because of SS_NOTIFY, so a click on the text acts like a
        // click on the card.
        if (HIWORD(wParam) == STN_CLICKED) Click();
        result = 0;
        return true;
      case WM_GETDLGCODE:
        // Asking for characters lets Space reach WM_CHAR instead of being taken as dialog
        // navigation.
        result = DLGC_WANTCHARS;
        return true;
      case WM_CHAR:
        if (wParam == L' ') Click();
        result = 0;
        return true;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        // The focus rectangle is drawn during erase, so a focus change repaints the card;
        // returning false keeps default processing.
        InvalidateRect(FHandle, nullptr, TRUE);
        return false;
      case WM_TIMER: {
        POINT cursor;
        GetCursorPos(&cursor);
        RECT rect;
        GetWindowRect(FHandle, &rect);
        // Hover is polled every 100 ms instead of tracked through mouse messages; a disabled card
        // never counts as hovered.
        bool hover = FEnabled && PtInRect(&rect, cursor) != FALSE;
        if (hover != FHover) {
          FHover = hover;
          Repaint();
        }
        result = 0;
        return true;
      }
      case WM_DESTROY:
        KillTimer(FHandle, c_HoverTimer);
        return false;
    }
    return false;
  }

 private:
  COLORREF Body() const { return FHover && !HighContrast() ? c_HoverColor : PageColor(); }
  // WM_CTLCOLORSTATIC hands out FBody, so the brush is made again whenever the body colour may
  // have changed.
  void Repaint() {
    DeleteObject(FBody);
    FBody = CreateSolidBrush(Body());
    InvalidateRect(FHandle, nullptr, TRUE);
    InvalidateRect(FCaption, nullptr, TRUE);
    InvalidateRect(FDescription, nullptr, TRUE);
  }
  // Focus comes first, so the focus rectangle marks the card during the fix.
  void Click() {
    if (!FEnabled) return;
    SetFocus(FHandle);
    FPage.CardClicked();
  }
  TPreconditionsPage& FPage;
  HWND FCaption = nullptr, FDescription = nullptr;
  HBRUSH FBody = nullptr;
  TFont FFont;
  // The value before the first Place; Place replaces it with the scaled width.
  int FStrip = 6;
  bool FEnabled = false, FHover = false;
};

TPreconditionsPage::TPreconditionsPage(TMainForm& form)
    : TBasePage(form, L"TPreconditionsPage", L"Not all pre-installation conditions are met", L"WarningIcon"),
      FChecks(form.Controller()) {}

TPreconditionsPage::~TPreconditionsPage() = default;

void TPreconditionsPage::CreateControls() {
  SetInstruction(L"Please fix the following:");
  // There is no Next button: fixes start only from the card.
  HideNext();
  FButton = std::make_unique<TCard>(*this);
  FButton->Create(FHandle);
  CheckPreconditions();
  SetTimer(FHandle, c_CheckTimer, c_CheckIntervalMs, nullptr);
}

void TPreconditionsPage::Layout() {
  TBasePage::Layout();
  if (FButton) FButton->Place(ScaleRect(c_PlaceLeft, c_PlaceTop, c_PlaceWidth, c_PlaceHeight, FDpi), FDpi);
}

// Each check refills FCard, and the result says whether every condition holds.
bool TPreconditionsPage::CheckPreconditions() {
  TPreconditionCard before = FCard;
  bool ok = FChecks.Check(FCard);
  ItlVariables& vars = FForm.Controller().Variables();
  // Missing required software cannot be fixed from here: leaving now is a regular end of the run.
  if (ToBoolean(vars.GetText(L"Finished", L"False"))) SetCancelText(L"Finish");
  // The card is drawn again only when it changed: the checks run several times a second.
  bool changed = FCard.Caption != before.Caption || FCard.Description != before.Description ||
                 FCard.Enabled != before.Enabled;
  // FShown makes the first check draw the card even when FCard did not differ from its initial
  // value.
  if (FButton && (changed || !FShown)) {
    FShown = true;
    FButton->Set(FCard);
    FButton->Place(ScaleRect(c_PlaceLeft, c_PlaceTop, c_PlaceWidth, c_PlaceHeight, FDpi), FDpi);
  }
  return ok;
}

// A fix is tried only while some condition still fails.
void TPreconditionsPage::Next() {
  if (!CheckPreconditions()) FixPrecondition();
}

// This is reached from the card's message handling. A cancellation ends quietly; any other Error
// is logged and shown in a dialog.
void TPreconditionsPage::CardClicked() {
  try {
    Next();
  } catch (const CancelError&) {
  } catch (const Error& e) {
    FForm.Log(e.Message());
    Dialog(TtlDialogType::dtError, L"", e.Message(), false);
  }
}

// FFixing blocks re-entry from clicks and timer ticks; the TFixing guard clears it on every exit,
// including a throw.
void TPreconditionsPage::FixPrecondition() {
  if (!FCard.Enabled || FFixing) return;
  TInstaller& controller = FForm.Controller();
  controller.Log(L"Trying to apply the suggested fixes to meet the installation prerequisites");
  FFixing = true;
  struct TFixing {
    bool& Flag;
    ~TFixing() { Flag = false; }
  } fixing{FFixing};
  for (;;) {
    FForm.StartActivity(L"Processing");
    FForm.Lock(true);
    std::wstring before = FCard.Caption;
    std::wstring program = FChecks.Locked();
    // Closed meanwhile by other means: the next look at the conditions lets the page go on.
    if (!platform::GetProcess(program, true)) {
      FForm.Lock(false);
      FForm.StopActivity();
      return;
    }
    TSetupInfo installed = controller.InstalledInfo();
    // The log names the installed setup's title when it has an ID, and otherwise the title of the
    // current setup.
    controller.Log(L"Close " + (installed.HasID() ? installed.Title() : controller.Current().Title()));
    try {
      TtlTasks::WaitFor([&] { controller.ShutDown(program); }, {});
    } catch (const CancelError&) {
      // The form is unlocked and the activity view stopped before either error leaves; any failure
      // other than a cancellation becomes a request to close the program by hand.
      FForm.Lock(false);
      FForm.StopActivity();
      throw;
    } catch (const Error&) {
      FForm.Lock(false);
      FForm.StopActivity();
      throw Error(Tr(L"Cannot close the application. Try to close the application manually."));
    }
    FForm.Lock(false);
    if (CheckPreconditions()) {
      // Everything holds now: the run goes on under the activity view.
      Answer(TtlDirection::tldForward);
      return;
    }
    FForm.StopActivity();
    // A different condition now fails: the loop stops and shows it. The same condition tries the
    // shutdown again.
    if (FCard.Caption != before) return;
  }
}

bool TPreconditionsPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_TIMER && wParam == c_CheckTimer) {
    // A tick checks the conditions only while the page is visible, no fix runs and the page has
    // not yet answered; success stops the timer.
    if (IsWindowVisible(FHandle) && !FFixing && Done() == TtlDirection::tldNone && CheckPreconditions()) {
      KillTimer(FHandle, c_CheckTimer);
      Accept();
    }
    result = 0;
    return true;
  }
  // The card takes the focus when the page appears, so Space can start a fix at once.
  if (message == WM_SHOWWINDOW && wParam && FButton) SetFocus(FButton->Handle());
  if (message == WM_DESTROY) KillTimer(FHandle, c_CheckTimer);
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
