#include "wizard/base_page.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/shown_text.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_Width = 540, c_Height = 359, c_HeaderHeight = 58, c_FooterHeight = 44, c_ButtonsRight = 520;
constexpr wchar_t c_HttpsPrefix[] = L"https://";
}  // namespace

TBasePage::TBasePage(TMainForm& form, std::wstring className, std::wstring title, std::wstring icon)
    : FForm(form), FClassName(std::move(className)), FTitle(std::move(title)), FIcon(std::move(icon)) {}

void TBasePage::Create() {
  ItlVariables& vars = FForm.Controller().Variables();
  FDpi = FForm.Dpi();
  int64_t colour = 0;
  TryToInt64(vars.GetText(L"TitleColor"), colour);
  FTitleColor = static_cast<COLORREF>(colour);
  std::vector<std::wstring> ignored;
  // The log stays English for support; the page speaks the wizard's language.
  FLogTitle = ExpandShownText(vars, FTitle, ignored);
  FTitle = Shown(FTitle);
  // The link is shown without its scheme and opened with it; a project without a site shows none.
  FCompanyLink = vars.GetValueDef(L"CompanySite", Variant(L"")).ToString();
  std::wstring shown = FCompanyLink;
  if (shown.rfind(c_HttpsPrefix, 0) == 0) shown.erase(0, wcslen(c_HttpsPrefix));
  FFooterBrush = CreateSolidBrush(FooterColor());
  CreateHandle(FForm.Handle(), WS_CHILD | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, FClassName, {0, 0, 0, 0});
  FTitleLabel = CreateChild(FHandle, L"STATIC", FTitle, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, {});
  FInstruction = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {});
  FCompany = CreateChild(FHandle, L"STATIC", shown, SS_LEFT | SS_NOTIFY | SS_NOPREFIX, {});
  if (!shown.empty()) MakeKeyboardLink(FCompany);
  FBack = CreateChild(FHandle, L"BUTTON", Tr(L"< &Back"), BS_PUSHBUTTON | WS_TABSTOP, {}, c_BackId);
  FNextButton = CreateChild(FHandle, L"BUTTON", Tr(L"&Next >"), BS_DEFPUSHBUTTON | WS_TABSTOP, {}, c_NextId);
  FCancel = CreateChild(FHandle, L"BUTTON", Tr(L"&Cancel"), BS_PUSHBUTTON | WS_TABSTOP, {}, c_CancelId);
  ShowWindow(FBack, SW_HIDE);
  FBanner = FForm.LoadImage(L"TopBanner");
  if (!FIcon.empty()) FGlyph = FForm.LoadImage(FIcon);
  CreateControls();
  // Tab and screen readers follow the reading order: the page's own controls, then the footer.
  for (HWND button : {FCompany, FBack, FNextButton, FCancel})
    SetWindowPos(button, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Layout();
}

HWND TBasePage::InitialFocus() {
  std::vector<HWND> stops = TabStops(FHandle);
  for (HWND control : stops)
    if (!PassesDialogKeys(control) && control != FCompany && control != FBack && control != FNextButton &&
        control != FCancel)
      return control;
  if (int id = DefaultId()) {
    HWND button = GetDlgItem(FHandle, id);
    LONG style = button ? GetWindowLongW(button, GWL_STYLE) : 0;
    if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return button;
  }
  return FHandle;
}

void TBasePage::Arrive() {
  FArrivalFocus = InitialFocus();
  SetFocus(FArrivalFocus);
  // A page made after the keyboard was first used shows the focus and the accelerators as the others do.
  auto state = static_cast<WORD>(SendMessageW(FForm.Handle(), WM_QUERYUISTATE, 0, 0));
  WORD shown = static_cast<WORD>(~state & (UISF_HIDEFOCUS | UISF_HIDEACCEL));
  if (shown) SendMessageW(FHandle, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, shown), 0);
}

void TBasePage::ControlsAdded() {
  if (!IsWindowVisible(FHandle) || !FArrivalFocus || GetFocus() != FArrivalFocus) return;
  if (InitialFocus() != FArrivalFocus) Arrive();
}

int TBasePage::DefaultId() const {
  if (FNextShown) return c_NextId;
  if (SendMessageW(FCancel, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) return c_CancelId;
  return 0;
}

std::wstring TBasePage::Title() const { return FTitle; }

std::wstring TBasePage::Shown(const std::wstring& text) {
  std::vector<std::wstring> undefined;
  std::wstring shown = ExpandShownText(FForm.Controller().Variables(), Tr(text), undefined);
  // A caption is no reason to stop an installation: the gap is logged for the package's author.
  for (const std::wstring& name : undefined) FForm.Log(L"The text \"" + text + L"\" of the page " + FClassName +
                                                       L" names what is not defined: " + name);
  return shown;
}

void TBasePage::SetTitle(const std::wstring& text) {
  std::vector<std::wstring> ignored;
  FLogTitle = ExpandShownText(FForm.Controller().Variables(), text, ignored);
  FTitle = Shown(text);
  SetWindowTextW(FTitleLabel, FTitle.c_str());
}

void TBasePage::SetInstruction(const std::wstring& text) {
  SetWindowTextW(FInstruction, Shown(text).c_str());
  Layout();
}

void TBasePage::ShowBack(bool show) {
  FBackShown = show;
  ShowWindow(FBack, show ? SW_SHOW : SW_HIDE);
}

void TBasePage::HideNext() {
  FNextShown = false;
  ShowWindow(FNextButton, SW_HIDE);
}

void TBasePage::HideInstruction() {
  ShowWindow(FInstruction, SW_HIDE);
  FGlyph.reset();
}

void TBasePage::SetNextText(const std::wstring& text) {
  SetWindowTextW(FNextButton, Tr(text).c_str());
  PlaceButtons();
}

void TBasePage::SetCancelText(const std::wstring& text) {
  SetWindowTextW(FCancel, Tr(text).c_str());
  PlaceButtons();
}

void TBasePage::Layout() {
  FDpi = FForm.Dpi();
  FFont.Make(FDpi, 8, false);
  FBold.Make(FDpi, 8, true);
  FTitleFont.Make(FDpi, 10, true);
  FLinkFont.Make(FDpi, 8, false);
  RECT client;
  GetClientRect(FForm.Handle(), &client);
  MoveWindow(FHandle, 0, 0, client.right, client.bottom, TRUE);
  auto place = [&](HWND window, HFONT font, int x, int y, int w, int h) {
    SetFont(window, font);
    RECT r = ScaleRect(x, y, w, h, FDpi);
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  place(FTitleLabel, FTitleFont.Get(), 20, 19, 500, 20);
  // The instruction is centred on the glyph's height; a long one starts at the glyph's top. Without a
  // glyph it starts at the page's margin, where the glyph would have been.
  std::wstring instruction = WindowText(FInstruction);
  int left = FGlyph ? 96 : 20, width = FGlyph ? 350 : 426;
  int height = TextHeight(FInstruction, FFont.Get(), instruction, Scale(width, FDpi));
  int top = Scale(72, FDpi) + std::max(0, (Scale(64, FDpi) - height) / 2);
  SetFont(FInstruction, FFont.Get());
  // No taller than its text: a label reaching below the glyph's line would cover the controls under it.
  MoveWindow(FInstruction, Scale(left, FDpi), top, Scale(width, FDpi), height, TRUE);
  int footer = c_Height - c_FooterHeight;
  place(FCompany, FLinkFont.Get(), 20, footer + 14, 250, 16);
  for (HWND button : {FCancel, FNextButton, FBack}) SetFont(button, FFont.Get());
  PlaceButtons();
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TBasePage::PlaceButtons() {
  // At the right, 75 wide unless their text (in another language) needs more.
  int right = Scale(c_ButtonsRight, FDpi), top = Scale(c_Height - c_FooterHeight + 11, FDpi);
  for (HWND button : {FCancel, FNextButton, FBack}) {
    int width = ButtonWidth(button);
    MoveWindow(button, right - width, top, width, Scale(23, FDpi), TRUE);
    right -= width + Scale(6, FDpi);
  }
}

int TBasePage::ButtonWidth(HWND button) const {
  return std::max(Scale(75, FDpi), TextWidth(button, FFont.Get(), WindowText(button)) + Scale(12, FDpi));
}

void TBasePage::WidenInto(HWND button, HWND neighbour) {
  auto rectOf = [&](HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT b = rectOf(button), n = rectOf(neighbour);
  int grow = ButtonWidth(button) - (b.right - b.left);
  if (grow <= 0) return;
  MoveWindow(button, b.left - grow, b.top, b.right - b.left + grow, b.bottom - b.top, TRUE);
  MoveWindow(neighbour, n.left, n.top, n.right - n.left - grow, n.bottom - n.top, TRUE);
}

void TBasePage::Paint(HDC dc) {
  RECT client;
  GetClientRect(FHandle, &client);
  int header = Scale(c_HeaderHeight, FDpi), footer = client.bottom - Scale(c_FooterHeight, FDpi);
  FillSolid(dc, {0, 0, client.right, footer}, PageColor());
  // Under a high-contrast theme the title stands on the theme's colour, not on the picture.
  if (FBanner && !HighContrast()) FBanner->Draw(dc, {0, 0, client.right, header});
  FillSolid(dc, {0, header - 1, client.right, header}, LineColor());
  FillSolid(dc, {0, footer, client.right, client.bottom}, FooterColor());
  FillSolid(dc, {0, footer, client.right, footer + 1}, LineColor());
  if (FGlyph) FGlyph->Draw(dc, ScaleRect(20, 72, 64, 64, FDpi));
}

void TBasePage::Accept() {
  try {
    Next();
    FDone = TtlDirection::tldForward;
  } catch (const CancelError&) {
    FDone = TtlDirection::tldCancel;
  } catch (const Error& e) {
    FForm.Log(e.Message());
    Dialog(TtlDialogType::dtError, L"", e.Message(), false);
  }
}

void TBasePage::Cancel() {
  FForm.Log(L"The user clicked the \"Cancel\" button.");
  FForm.CloseRequest();
}

TtlDirection TBasePage::WaitFor() {
  if (IsWindowVisible(FHandle)) FForm.Log(L"Waiting for \"" + FLogTitle + L"\"");
  while (FDone == TtlDirection::tldNone) {
    if (IsMainThread()) {
      NOP();
    } else {
      Sleep(20);
    }
    auto player = FForm.Controller().Player();
    if (player && player->State() == sCancel) FDone = TtlDirection::tldCancel;
  }
  return FDone;
}

void TBasePage::OpenCompanyLink() {
  std::wstring link = FCompanyLink;
  if (link.empty()) return;
  if (link.find(L"://") == std::wstring::npos) link = c_HttpsPrefix + link;
  ShellExecuteW(FHandle, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool TBasePage::LinkLabelMessage(HWND link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!link) return false;
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == link) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, LinkColor());
    SetBkColor(dc, PageColor());
    result = reinterpret_cast<LRESULT>(PageBrush());
    return true;
  }
  if (message == WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == link) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    result = TRUE;
    return true;
  }
  return false;
}

bool TBasePage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(FHandle, &ps);
      // The page paints around its controls (a control painted over is not told to paint again, and would
      // stay blank); the title is the exception, as it stands transparent over the banner.
      for (HWND child = GetWindow(FHandle, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == FTitleLabel || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&rect), 2);
        ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
      }
      Paint(dc);
      EndPaint(FHandle, &ps);
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      if (control == FCompany) {
        SetTextColor(dc, LinkColor());
        SetBkColor(dc, FooterColor());
        result = reinterpret_cast<LRESULT>(FFooterBrush);
        return true;
      }
      if (control == FTitleLabel) {
        // Over the banner: the text only.
        SetTextColor(dc, HighContrast() ? PageTextColor() : FTitleColor);
        SetBkMode(dc, TRANSPARENT);
        result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
      }
      SetTextColor(dc, PageTextColor());
      SetBkColor(dc, PageColor());
      result = reinterpret_cast<LRESULT>(PageBrush());
      return true;
    }
    case WM_CTLCOLORBTN:
      result = reinterpret_cast<LRESULT>(FFooterBrush);
      return true;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == FCompany) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        result = TRUE;
        return true;
      }
      return false;
    case DM_GETDEFID: {
      // Enter presses the push button that has the focus, as in any dialog; else the default one.
      HWND focus = GetFocus();
      int id = DefaultId();
      if (focus && IsChild(FHandle, focus) &&
          (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        id = GetDlgCtrlID(focus);
      result = id ? MAKELRESULT(id, DC_HASDEFID) : 0;
      return true;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      HWND from = reinterpret_cast<HWND>(lParam);
      // The dialog keys send a nested button's command to the page: it belongs to the button's parent.
      if (from && GetParent(from) != FHandle && IsChild(FHandle, from)) {
        result = SendMessageW(GetParent(from), WM_COMMAND, wParam, lParam);
        return true;
      }
      if (from == FCompany && HIWORD(wParam) == STN_CLICKED) OpenCompanyLink();
      else if (id == c_NextId && FNextShown && IsWindowEnabled(FNextButton)) Accept();
      else if (id == c_BackId && FBackShown) FDone = TtlDirection::tldBack;
      else if (id == c_CancelId) {
        // Esc comes here too: it cancels only where the page offers Cancel.
        if (IsWindowEnabled(FCancel) && (GetWindowLongW(FCancel, GWL_STYLE) & WS_VISIBLE)) Cancel();
      }
      else return false;
      result = 0;
      return true;
    }
    case WM_DESTROY:
      if (FFooterBrush) DeleteObject(FFooterBrush);
      FFooterBrush = nullptr;
      return false;
    case WM_SHOWWINDOW:
      // A page hidden while it waits answers Cancel (the run is ending).
      return false;
  }
  return false;
}

}  // namespace ferry::wizard
