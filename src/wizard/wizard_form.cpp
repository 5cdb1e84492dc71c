/*
 * Runs the wizard's main window, whose client area is 540 x 359 design pixels and holds either the
 * activity view (logo, message, growing bar) or the current page. StartActivity shows the view and
 * starts a 100 ms timer while the window is visible. StopActivity marks the work done, and
 * OnTimer, after at least 200 ms, fills the bar and fades the page in through its layered style
 * before stopping the timer. ShowPage and Back shift pages between the current and previous slots;
 * while the timer runs, a page's arrival is left to OnTimer. A close request asks the user, then
 * ends in StartFinalization, which sets the Finished variable.
 */
#include "wizard/wizard_form.h"

#include <algorithm>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/variant.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "platform/threading.h"
#include "wizard/svg.h"

namespace ferry::wizard {

namespace {
// Design pixels at 96 DPI, scaled by the form's DPI each time they are used.
constexpr int c_Width = 540, c_Height = 359;
constexpr UINT_PTR c_TimerId = 1;
constexpr int c_BarLeft = 20, c_BarTop = 184, c_BarWidth = 500, c_BarHeight = 19;
// The grey border of the bar's place; under high contrast the window text colour is used instead.
constexpr COLORREF c_BarPlace = RGB(204, 204, 204);
}  // namespace

// Logo, message and the growing bar, shown while the program works between pages.
class TMainForm::TActivityView : public TWindow {
 public:
  explicit TActivityView(TMainForm& form) : FForm(form) {}
  // The view is made with an empty rectangle, since Layout sizes it to the form's whole client
  // area. LoadImage may give null, and painting then leaves the logo out.
  void Create() {
    CreateHandle(FForm.Handle(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, L"Activity", {0, 0, 0, 0});
    FInfo = CreateChild(FHandle, L"STATIC", Tr(L"Initialization"), SS_CENTER | SS_NOPREFIX, {});
    FLogo = FForm.LoadImage(L"Logo");
  }
  void Layout(HFONT font) {
    RECT client;
    GetClientRect(FForm.Handle(), &client);
    MoveWindow(FHandle, 0, 0, client.right, client.bottom, TRUE);
    SetFont(FInfo, font);
    RECT r = ScaleRect(20, 162, 500, 16, FForm.Dpi());
    MoveWindow(FInfo, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  void SetMessage(const std::wstring& text) { SetWindowTextW(FInfo, text.c_str()); }
  // Only the bar's place is repainted, without an erase; the view's own WM_PAINT fills it again.
  void InvalidateBar() {
    RECT bar = ScaleRect(c_BarLeft, c_BarTop, c_BarWidth, c_BarHeight, FForm.Dpi());
    InvalidateRect(FHandle, &bar, FALSE);
  }
  // Paint clips the bar to the frame, so setting this to c_BarWidth shows it complete at any DPI.
  // Example at 144 DPI: Filled 100 draws 150 device pixels from the frame's left.
  int Filled = 0;  // design pixels

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    // Erasing is skipped because WM_PAINT fills the whole client area first.
    if (message == WM_ERASEBKGND) {
      result = 1;
      return true;
    }
    // The message label is drawn on the page colour with the kit's brush, so it matches the view
    // under high contrast as well.
    if (message == WM_CTLCOLORSTATIC) {
      SetBkColor(reinterpret_cast<HDC>(wParam), PageColor());
      result = reinterpret_cast<LRESULT>(PageBrush());
      return true;
    }
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(FHandle, &ps);
    int dpi = FForm.Dpi();
    RECT client;
    GetClientRect(FHandle, &client);
    FillSolid(dc, client, PageColor());
    if (FLogo) FLogo->Draw(dc, ScaleRect(204, 28, 128, 128, dpi));
    RECT place = ScaleRect(c_BarLeft, c_BarTop, c_BarWidth, c_BarHeight, dpi);
    FillSolid(dc, place, HighContrast() ? GetSysColor(COLOR_WINDOWTEXT) : c_BarPlace);
    // The frame sits one device pixel inside the place, so the place colour stays a one-pixel
    // border at every DPI.
    RECT frame{place.left + 1, place.top + 1, place.right - 1, place.bottom - 1};
    FillSolid(dc, frame, PageColor());
    RECT bar = frame;
    bar.right = std::min(frame.right, frame.left + Scale(Filled, dpi));
    if (bar.right > bar.left) FillSolid(dc, bar, HighContrast() ? GetSysColor(COLOR_HIGHLIGHT) : c_BarColor);
    EndPaint(FHandle, &ps);
    return true;
  }

 private:
  TMainForm& FForm;
  HWND FInfo = nullptr;
  std::unique_ptr<TImage> FLogo;
};

TMainForm::TMainForm(TInstaller& controller) : FController(controller) {}

// The pages and the view are released in the body, while the form's own window still exists; they
// go before the base destructor runs. The main window is unregistered first.
TMainForm::~TMainForm() {
  platform::SetMainWindow(0);
  FPrevPage.reset();
  FPage.reset();
  FContent.reset();
}

// GDI+ starts before the activity view's Create loads the logo. The window is made at a
// placeholder size, and Resize gives its real size once the DPI is known. StartActivity comes
// after ShowWindow, so its timer starts.
void TMainForm::Create() {
  StartGdiPlus();
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  CreateHandle(nullptr, style, WS_EX_CONTROLPARENT, Tr(L"Installation Wizard"), {0, 0, 100, 100});
  if (!FHandle) throw Error(L"The main window cannot be created.");
  FDpi = WindowDpi(FHandle);
  FContent = std::make_unique<TActivityView>(*this);
  FContent->Create();
  Resize();
  platform::SetMainWindow(reinterpret_cast<std::uintptr_t>(FHandle));
  ShowWindow(FHandle, SW_SHOW);
  UpdateWindow(FHandle);
  StartActivity(L"Initialization");
}

// Turns the design client area into a window size at FDpi, centres the window on the work area of
// its monitor, and lays out the view and both pages again.
void TMainForm::Resize() {
  FFont.Make(FDpi, 8, false);
  // The client area is 540 x 359 design pixels; the frame around it is the system's at this DPI.
  RECT rect = ScaleRect(0, 0, c_Width, c_Height, FDpi);
  DWORD style = static_cast<DWORD>(GetWindowLongW(FHandle, GWL_STYLE));
  using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  // Looked up once per process; where it is missing or fails, AdjustWindowRectEx sizes the frame
  // at the system's DPI instead.
  static auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, WS_EX_CONTROLPARENT, static_cast<UINT>(FDpi)))
    AdjustWindowRectEx(&rect, style, FALSE, WS_EX_CONTROLPARENT);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // A window larger than the work area is pinned to the work area's top-left corner. Example: a
  // work area 1920 wide and a window 556 wide give x = work.left + 682.
  int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
  int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  SetWindowPos(FHandle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  FContent->Layout(FFont.Get());
  if (FPage) FPage->Layout();
  if (FPrevPage) FPrevPage->Layout();
}

void TMainForm::Log(const std::wstring& text) { FController.Log(text); }

// Reads the whole stream into memory: size first, then a rewind, then one ReadBuf. An empty
// resource skips the read and goes to ReadImage as it is. Any std::exception gives null and a log
// line; only an Error supplies a reason, and any other exception logs an empty one.
std::unique_ptr<TImage> TMainForm::LoadImage(const std::wstring& resourceName) {
  try {
    ItlStreamPtr stream = FController.Resource(resourceName);
    std::string bytes(static_cast<size_t>(stream->Get_Size()), '\0');
    stream->SetPos(0);
    if (!bytes.empty() && !stream->ReadBuf(bytes.data(), static_cast<int64_t>(bytes.size())))
      throw Error(L"The resource is shorter than its size.");
    std::unique_ptr<TImage> image = ReadImage(bytes);
    for (const std::wstring& warning : image->Warnings()) Log(L"The picture \"" + resourceName + L"\": " + warning);
    return image;
  } catch (const std::exception& e) {
    std::wstring why;
    if (auto* error = dynamic_cast<const Error*>(&e)) why = error->Message();
    Log(L"The picture \"" + resourceName + L"\" is not shown: " + why);
    return nullptr;
  }
}

// The form is shown and enabled again, since Lock may have disabled it. A half-faded current page
// is made opaque before it moves to the previous slot. The page that was previous is released
// here, so at most two pages live at once. While the timer runs, the new page stays hidden and
// OnTimer shows it.
void TMainForm::ShowPage(std::unique_ptr<TBasePage> page, bool stopActivity) {
  if (!IsWindowVisible(FHandle)) ShowWindow(FHandle, SW_SHOW);
  EnableWindow(FHandle, TRUE);
  Log(page->ClassName() + L": Show");
  EndFade();
  FPrevPage = std::move(FPage);
  FPage = std::move(page);
  if (stopActivity) StopActivity();
  if (FPrevPage) ShowWindow(FPrevPage->Handle(), SW_HIDE);
  if (!FTimerRunning) {
    ShowWindow(FPage->Handle(), SW_SHOW);
    ShowWindow(FContent->Handle(), SW_HIDE);
    FPage->Arrive();
  }
}

// The previous page becomes current, and the page being left is released by the move. Without a
// previous page the activity view comes up and FPage ends null.
void TMainForm::Back() {
  Log(L"Go to the previous page.");
  EndFade();
  if (FPrevPage) {
    ShowWindow(FPrevPage->Handle(), SW_SHOW);
    FPrevPage->Arrive();
  } else {
    StartActivity(L"Initialization");
  }
  FPage = std::move(FPrevPage);
  Log(L"The previous page was displayed.");
}

// Resets the bar and the start time, raises the view above the page and hides the page.
void TMainForm::StartActivity(const std::wstring& message) {
  // A running activity keeps its message.
  if (FTimerRunning) return;
  EndFade();
  FProgress = 0;
  FContent->Filled = 0;
  FActivityComplete = false;
  FStart = std::chrono::steady_clock::now();
  FContent->SetMessage(Tr(message));
  SetWindowPos(FContent->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  if (FPage) ShowWindow(FPage->Handle(), SW_HIDE);
  // Keys typed meanwhile must not reach the hidden page's controls.
  if (IsChild(FHandle, GetFocus())) SetFocus(FHandle);
  FContent->InvalidateBar();
  // Before the window is visible no timer runs, so the bar does not move and StopActivity shows
  // the page at once.
  if (IsWindowVisible(FHandle)) {
    SetTimer(FHandle, c_TimerId, 100, nullptr);
    FTimerRunning = true;
  }
}

// The previous page is hidden whether or not the timer runs.
void TMainForm::StopActivity() {
  FActivityComplete = true;
  if (FPrevPage) ShowWindow(FPrevPage->Handle(), SW_HIDE);
  // With the timer running the page comes when the activity view has had its time.
  if (!FTimerRunning && FPage) {
    ShowWindow(FContent->Handle(), SW_HIDE);
    ShowWindow(FPage->Handle(), SW_SHOW);
    FPage->Arrive();
  }
}

void TMainForm::OnTimer() {
  // One design pixel per 100 ms tick, held at c_BarWidth - 10 = 490, so the bar never looks full
  // while the work goes on.
  FProgress = std::min(FProgress + 1, c_BarWidth - 10);
  FContent->Filled = FProgress;
  FContent->InvalidateBar();
  if (!FActivityComplete || std::chrono::steady_clock::now() - FStart <= std::chrono::milliseconds(200)) return;
  // The activity view stays at least 200 ms; then the bar fills and the page fades in over it, a step
  // of 50 a tick, in about half a second.
  FContent->Filled = c_BarWidth;
  if (FPage) {
    HWND page = FPage->Handle();
    // -1 means no fade has started. When the system refuses the layered style, the opacity starts
    // at 255 and the page simply appears on this tick.
    if (FOpacity < 0) {
      FOpacity = SetOpacity(page, 0) ? 0 : 255;
      SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      FPage->Arrive();
    }
    // From 0 the steps are 50, 100, 150, 200, then 255 (200 + 50 > 204), so the fade takes five
    // ticks.
    FOpacity = FOpacity + 50 > 204 ? 255 : FOpacity + 50;
    SetOpacity(page, FOpacity);
    if (FOpacity < 255) return;
  }
  EndFade();
  KillTimer(FHandle, c_TimerId);
  FTimerRunning = false;
  // Without a page the filled bar stays on view after the timer stops.
  if (FPage) ShowWindow(FContent->Handle(), SW_HIDE);
}

// A page left half-faded (another page or an activity came first) is made opaque again.
void TMainForm::EndFade() {
  // Also runs when no fade has started; -1 then stays -1.
  if (FOpacity >= 0 && FPage) SetOpacity(FPage->Handle(), 255);
  FOpacity = -1;
}

// A child window fades through its layered style (Windows 8 and later); where the system refuses it the
// page simply appears. At full opacity the style goes, so the page draws as any other window.
bool TMainForm::SetOpacity(HWND page, int opacity) {
  LONG style = GetWindowLongW(page, GWL_EXSTYLE);
  if (opacity >= 255) {
    if (style & WS_EX_LAYERED) SetWindowLongW(page, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
    return true;
  }
  if (!(style & WS_EX_LAYERED)) SetWindowLongW(page, GWL_EXSTYLE, style | WS_EX_LAYERED);
  if (SetLayeredWindowAttributes(page, 0, static_cast<BYTE>(opacity), LWA_ALPHA)) return true;
  // On refusal the original style, without WS_EX_LAYERED, is put back, so the window is never left
  // layered at an unset opacity.
  SetWindowLongW(page, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
  return false;
}

// Finished makes a later close request skip the question. The timer is stopped first because
// StartActivity does nothing while it runs and would keep the old message.
void TMainForm::StartFinalization() {
  FController.Variables().SetValue(L"Finished", Variant(true));
  KillTimer(FHandle, c_TimerId);
  FTimerRunning = false;
  if (FPrevPage) ShowWindow(FPrevPage->Handle(), SW_HIDE);
  if (FPage) ShowWindow(FPage->Handle(), SW_HIDE);
  StartActivity(L"Finalization");
}

// Silent runs accept without asking. The player is paused around the question, then stopped when
// the close is accepted or resumed when it is not. A failure while asking counts as a refusal.
// Which warning comes depends on Dangerous__Operation.
bool TMainForm::CanClose() {
  Log(L"Close the installation: Request");
  if (IsSilent()) return true;
  auto player = FController.Player();
  if (player) player->Pause();
  bool accepted = false;
  try {
    bool dangerous = ToBoolean(FController.Variables().GetText(L"Dangerous__Operation"));
    int answer = dangerous
                     ? Dialog(TtlDialogType::dtWarning, L"",
                              Tr(L"Interrupting the current operation will leave the program in an unstable state.\r\n"
                                 L"Are you sure?"),
                              true)
                     : Dialog(TtlDialogType::dtWarning, Tr(L"The installation is not finished."),
                              Tr(L"If you exit the installation program now, the product will not be installed.\r\n"
                                 L"You may run the installation program again any time later to complete the "
                                 L"installation.\r\n\r\nExit the installation program?"),
                              true);
    accepted = answer == c_ResultYes;
  } catch (const std::exception&) {
  }
  if (player) {
    if (accepted) player->Stop();
    else player->Resume();
  }
  if (accepted) {
    Log(L"Close the installation: Accepted");
    FController.UserCancelled();
  }
  return accepted;
}

// Once Finished is set, the request skips the question and goes straight to Cancel and
// finalization. After acceptance the window is enabled again, since Lock may have disabled it, and
// Dangerous__Operation is set, so a later request gets the unstable-state warning.
void TMainForm::CloseRequest() {
  if (!ToBoolean(FController.Variables().GetText(L"Finished"))) {
    if (!CanClose()) return;
    EnableWindow(FHandle, TRUE);
    FController.Variables().SetValue(L"Dangerous__Operation", Variant(true));
    StartActivity(L"Waiting for the current operations to complete...");
    if (auto player = FController.Player()) player->Stop();
  }
  // The waiting page answers Cancel; the run then ends and closes the window.
  if (FPage) FPage->Answer(TtlDirection::tldCancel);
  StartFinalization();
}

void TMainForm::Lock(bool locked) { EnableWindow(FHandle, locked ? FALSE : TRUE); }

bool TMainForm::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_CLOSE:
      CloseRequest();
      result = 0;
      return true;
    case WM_TIMER:
      if (wParam == c_TimerId) OnTimer();
      result = 0;
      return true;
    case DM_GETDEFID:
      // With the focus on no control the window itself gets the dialog keys: the page decides.
      result = FPage ? SendMessageW(FPage->Handle(), DM_GETDEFID, 0, 0) : 0;
      return true;
    case WM_COMMAND: {
      // Enter and Esc come here from the dialog keys; the page's buttons decide.
      HWND from = reinterpret_cast<HWND>(lParam);
      // Only commands from no window or from the form's own children are forwarded. The sender
      // goes along only when it belongs to the page; otherwise the page gets 0 in lParam, as for a
      // dialog key.
      if (FPage && (!from || IsChild(FHandle, from))) {
        SendMessageW(FPage->Handle(), WM_COMMAND, wParam, IsChild(FPage->Handle(), from) ? lParam : 0);
        result = 0;
        return true;
      }
      return false;
    }
    case WM_DPICHANGED: {
      // The new DPI is in HIWORD. After the move to the suggested rectangle, Resize computes the
      // size again from design pixels and centres the window on the monitor it now lies on.
      FDpi = HIWORD(wParam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Resize();
      result = 0;
      return true;
    }
    // Reported as erased without painting anything.
    case WM_ERASEBKGND:
      result = 1;
      return true;
  }
  return false;
}

}  // namespace ferry::wizard
