/*
 * Builds the controls a page makes from the scenario's inputs and links each one to the
 * controller's variables. MakeItemControl picks a class from the input's DataType. The page calls
 * Create and then Layout, which needs the child windows Create made and returns the height it
 * used. Card controls paint their strip and body in WM_ERASEBKGND and colour their children
 * through WM_CTLCOLOR*, using a brush they own. Every editable child writes its value through
 * SetVariable while the user works, and Check runs the length and answer rules before the page
 * moves on.
 */
#include "wizard/item_controls.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/literal_text.h"
#include "foundation/text.h"
#include "foundation/variant.h"
#include "installer/answers.h"
#include "installer/installer.h"
#include "platform/library.h"
#include "wizard/wizard_form.h"
#include "wizard/stage_page.h"

namespace ferry::wizard {

namespace {

// Each dialog type has its own strip colour; any other type, including the dtStatic that feature
// cards force, gets grey.
COLORREF BorderOf(TtlDialogType type) {
  switch (type) {
    case TtlDialogType::dtWarning: return RGB(255, 173, 51);
    case TtlDialogType::dtError: return RGB(254, 129, 132);
    case TtlDialogType::dtInfo: return RGB(0, 160, 180);
    default: return RGB(204, 204, 204);
  }
}

// `percent` of the colour over white, per channel.
COLORREF OnWhite(COLORREF colour, int percent) {
  // Integer division truncates: 50% of the warning colour (255,173,51) gives (255,214,153), and 5%
  // of a 0 channel gives 242.
  auto mix = [percent](int channel) { return (channel * percent + 255 * (100 - percent)) / 100; };
  return RGB(mix(GetRValue(colour)), mix(GetGValue(colour)), mix(GetBValue(colour)));
}

constexpr COLORREF c_HoverColor = RGB(235, 250, 252);
// Child IDs only need to be unique inside one control, because each child's WM_COMMAND goes to its
// own control's window.
constexpr int c_EditId = 10, c_SpinId = 11, c_CheckId = 13;
constexpr UINT_PTR c_HoverTimer = 1;

// The function-local static means the library is loaded at most once per process; if loading
// fails, the description uses the plain edit class.
const wchar_t* RichEditClass() {
  static const bool loaded = platform::LoadSystemLibrary(L"riched20.dll") != nullptr;
  return loaded ? RICHEDIT_CLASSW : L"EDIT";
}

// A card: a coloured strip on the left and a thin frame around the body; a bold title at the top and the
// description (links open in the browser) under it.
class TCardControl : public TItemControl {
 public:
  using TItemControl::TItemControl;
  void Create(HWND parent) override {
    // WS_EX_CONTROLPARENT lets Tab move into the card's children; the zero rectangle is replaced
    // in Layout.
    CreateHandle(parent, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, FInfo.ID,
                 {0, 0, 0, 0});
    FBrush = CreateSolidBrush(BackgroundColor());
    // A title is made only for a non-empty caption; SS_NOTIFY makes clicks arrive as STN_CLICKED,
    // and SS_NOPREFIX keeps '&' literal when the page gave no accelerator caption.
    if (!FInfo.Caption.empty())
      FTitle = CreateChild(FHandle, L"STATIC", Shown(), SS_LEFT | SS_NOTIFY | (FShown.empty() ? SS_NOPREFIX : 0), {});
    if (!FInfo.Description.empty()) {
      FDesc = CreateChild(FHandle, RichEditClass(), FInfo.Description, ES_MULTILINE | ES_READONLY, {});
      SendMessageW(FDesc, EM_AUTOURLDETECT, TRUE, 0);
      // ENM_LINK enables the EN_LINK notifications that open links, and ENM_SELCHANGE enables the
      // ones that hide the caret.
      SendMessageW(FDesc, EM_SETEVENTMASK, 0, ENM_LINK | ENM_SELCHANGE);
      SendMessageW(FDesc, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(BackgroundColor()));
      // The text is set again after URL detection was turned on, so detection covers text that was
      // already given at creation.
      SetWindowTextW(FDesc, FInfo.Description.c_str());
      // A click gives it the focus (to follow a link): the keys must go on working from there.
      PassDialogKeys(FDesc);
    }
  }
  int Layout(int top, int width) override {
    // The font is remade on every Layout so that it follows the page's DPI.
    FTitleFont.Make(FPage.Dpi(), TitlePoints(), TitleBold());
    // "Ag" measures a line with both ascender and descender; a card without a title has a height
    // of 0 here.
    int titleHeight = FTitle ? TextHeight(FHandle, FTitleFont.Get(), L"Ag", width) : 0;
    // With an 18-pixel title the margin is 6, so the title-only height on the next line is 18 + 12
    // = 30.
    int margin = titleHeight / 3;
    int indent = TitleIndent();
    int left = Scaled(6) + indent;
    int height = FTitle ? titleHeight + 2 * margin : Scaled(8);
    if (FTitle) {
      SetFont(FTitle, FTitleFont.Get());
      // The title starts two thirds of its height past the strip: at 96 DPI with height 18 that is
      // x = 6 + 12 = 18.
      MoveWindow(FTitle, left + titleHeight * 2 / 3, margin, width - left - titleHeight * 2 / 3 - Scaled(4), titleHeight, TRUE);
    }
    if (FDesc) {
      SetFont(FDesc, FPage.NormalFont());
      // The description width leaves the 6-pixel strip, a 6-pixel inset and 4 pixels on the right.
      int descWidth = width - left - Scaled(6) - Scaled(4);
      int descHeight = TextHeight(FHandle, FPage.NormalFont(), FInfo.Description, descWidth) + Scaled(2);
      // The description begins one margin above the title block's bottom, so it sits close under
      // the title; without a title it starts 4 pixels down.
      int descTop = FTitle ? height - margin : Scaled(4);
      MoveWindow(FDesc, left + Scaled(6), descTop, descWidth, descHeight, TRUE);
      // For example, with height 30, margin 6 and a 40-pixel description, descTop is 24 and the
      // card is 24 + 40 + 4 = 68 high.
      height = descTop + descHeight + Scaled(4);
    }
    height = std::max(height, MinimumHeight());
    MoveWindow(FHandle, 0, top, width, height, TRUE);
    return height;
  }
  // The card owns FBrush, which the WM_CTLCOLOR* replies hand out, so it lives until the card is
  // destroyed.
  ~TCardControl() override {
    if (FBrush) DeleteObject(FBrush);
  }

 protected:
  virtual int TitlePoints() const { return 8; }
  virtual bool TitleBold() const { return true; }
  virtual int TitleIndent() const { return 0; }
  virtual int MinimumHeight() const { return 0; }
  // Whether the card draws the focus rectangle: it has the focus, and the keyboard has been used.
  virtual bool ShowsFocus() const { return false; }
  virtual COLORREF Body() const { return BackgroundColor(); }
  virtual COLORREF Strip() const { return BorderColor(); }
  // A click on the title sets the input's variable.
  virtual void OnTitleClick() { SetVariable(L"True"); }
  // The brush is rebuilt because the WM_CTLCOLOR* replies return FBrush, and the title is
  // invalidated separately because it paints its own background.
  void Repaint() {
    DeleteObject(FBrush);
    FBrush = CreateSolidBrush(Body());
    if (FDesc) SendMessageW(FDesc, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(Body()));
    InvalidateRect(FHandle, nullptr, TRUE);
    if (FTitle) InvalidateRect(FTitle, nullptr, TRUE);
  }
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(FHandle, &client);
        // The whole client area is filled with the strip colour, then the body is painted inside
        // it; this leaves a strip Scaled(6) wide on the left and a 1-pixel frame on the other
        // sides.
        FillSolid(dc, client, Strip());
        FillSolid(dc, {Scaled(6), 1, client.right - 1, client.bottom - 1}, Body());
        if (ShowsFocus()) {
          RECT focus{Scaled(6) + 2, 3, client.right - 3, client.bottom - 3};
          SetTextColor(dc, PageTextColor());
          SetBkColor(dc, Body());
          DrawFocusRect(dc, &focus);
        }
        // A non-zero result tells the system the background is already erased.
        result = 1;
        return true;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wParam), Body());
        SetTextColor(reinterpret_cast<HDC>(wParam), PageTextColor());
        result = reinterpret_cast<LRESULT>(FBrush);
        return true;
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Links open only on button release, so pressing or dragging over a link does nothing.
        if (header->hwndFrom == FDesc && header->code == EN_LINK) {
          auto* link = reinterpret_cast<ENLINK*>(lParam);
          if (link->msg == WM_LBUTTONUP) OpenLink(link->chrg);
          result = 0;
          return true;
        }
        // The caret is hidden after each selection change so the read-only text shows no cursor;
        // returning false lets default handling continue.
        if (header->hwndFrom == FDesc && header->code == EN_SELCHANGE) HideCaret(FDesc);
        return false;
      }
      case WM_COMMAND:
        if (reinterpret_cast<HWND>(lParam) == FTitle && HIWORD(wParam) == STN_CLICKED) {
          OnTitleClick();
          result = 0;
          return true;
        }
        return false;
    }
    return false;
  }
  HWND FTitle = nullptr, FDesc = nullptr;
  HBRUSH FBrush = nullptr;
  TFont FTitleFont;

 private:
  // The buffer holds the range plus a terminator, then shrinks to the count EM_GETTEXTRANGE
  // returns; text without "://" is not opened.
  void OpenLink(const CHARRANGE& range) {
    std::wstring text(static_cast<size_t>(range.cpMax - range.cpMin) + 1, L'\0');
    TEXTRANGEW request{range, text.data()};
    text.resize(static_cast<size_t>(SendMessageW(FDesc, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&request))));
    std::wstring lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    if (lower.find(L"://") == std::wstring::npos) return;
    EnableWindow(FDesc, FALSE);
    ShellExecuteW(FHandle, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    EnableWindow(FDesc, TRUE);
  }
};

// A big clickable card: choosing it accepts the page.
class TSelectControl : public TCardControl {
 public:
  using TCardControl::TCardControl;
  void Create(HWND parent) override {
    TCardControl::Create(parent);
    // Choosing a select card accepts the page, so the page's Next button is hidden.
    FPage.HideNext();
    // Zero-width: it only carries the keyboard focus (Space and Enter choose the card) and, with the
    // card's caption as its text, names the card for screen readers.
    FButtonId = UniqueControlId();
    // The window is created with a zero rectangle and is never moved by Layout.
    FButton = CreateChild(FHandle, L"BUTTON", Shown(), BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, {0, 0, 0, 0},
                          FButtonId);
    // Before the title in the z-order: the title's accelerator then presses the button.
    SetWindowPos(FButton, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Hover is found by checking the cursor every 100 ms rather than by mouse tracking; WM_DESTROY
    // kills the timer.
    SetTimer(FHandle, c_HoverTimer, 100, nullptr);
  }
  HWND FocusWindow() const override { return FButton; }

 protected:
  int TitlePoints() const override { return 13; }
  bool TitleBold() const override { return false; }
  int MinimumHeight() const override { return 0; }
  COLORREF Body() const override { return FHover && !HighContrast() ? c_HoverColor : BackgroundColor(); }
  // An unselected card shows its strip at half strength: info (0,160,180) becomes (127,207,217).
  COLORREF Strip() const override { return FSelected ? BorderColor() : OnWhite(BorderColor(), 50); }
  bool ShowsFocus() const override {
    // The cue is drawn only while the button has the focus and the UI state does not hide focus
    // rectangles.
    return FSelected && !(SendMessageW(FHandle, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
  }
  void OnTitleClick() override {
    // The variable is set before Accept, so it is already in place when the page is accepted.
    SetVariable(L"True");
    Focus();
    FPage.Accept();
  }
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        result = TRUE;
        return true;
      case WM_LBUTTONUP:
        // A release anywhere on the card's own surface chooses it, as a title click does.
        OnTitleClick();
        result = 0;
        return true;
      case WM_TIMER: {
        POINT cursor;
        GetCursorPos(&cursor);
        RECT rect;
        GetWindowRect(FHandle, &rect);
        // GetCursorPos and GetWindowRect both use screen coordinates; Repaint runs only when the
        // hover state flips.
        bool hover = PtInRect(&rect, cursor) != FALSE;
        if (hover != FHover) {
          FHover = hover;
          Repaint();
        }
        result = 0;
        return true;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == FButtonId) {
          if (HIWORD(wParam) == BN_SETFOCUS || HIWORD(wParam) == BN_KILLFOCUS) {
            // FSelected follows the hidden button's focus, so Tab selects a card, scrolls to it
            // and repaints its strip and focus cue.
            FSelected = HIWORD(wParam) == BN_SETFOCUS;
            if (FSelected) ScrollIntoView();
            Repaint();
          } else if (HIWORD(wParam) == BN_CLICKED) {
            OnTitleClick();
          }
          result = 0;
          return true;
        }
        break;
      case WM_UPDATEUISTATE:
        // The focus cue comes with the first key; the system passes the message on to the children.
        InvalidateRect(FHandle, nullptr, TRUE);
        break;
      case WM_DESTROY:
        KillTimer(FHandle, c_HoverTimer);
        break;
    }
    // Everything else, such as painting, child colours and title clicks, falls through to the
    // card's handling.
    return TCardControl::Message(message, wParam, lParam, result);
  }

 private:
  HWND FButton = nullptr;
  int FButtonId = 0;
  bool FSelected = false, FHover = false;
};

// A message for the user: the text alone on a card whose strip has the message's colour.
class TMessageControl : public TCardControl {
 public:
  using TCardControl::TCardControl;

 protected:
  // A message card ignores title clicks, so it never sets a variable.
  void OnTitleClick() override {}
};

// An optional part of the product: a check box on a grey card.
class TFeatureControl : public TCardControl {
 public:
  TFeatureControl(TBasePage& page, TimControlInfo info) : TCardControl(page, std::move(info)) {
    // The forced type makes BorderOf give a feature card the grey default colour.
    FInfo.DialogType = TtlDialogType::dtStatic;
  }
  void Create(HWND parent) override {
    TCardControl::Create(parent);
    // With a blank caption the card keeps only its description and gets no check box; TakesInput
    // is then false.
    if (Trim(FInfo.Caption).empty()) return;
    // The check box is the card's title: its caption names the feature for keyboard and screen-reader
    // users, and the focus cue is drawn around it.
    FCheck = CreateChild(FHandle, L"BUTTON", Shown(), BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP, {}, c_CheckId);
    // Because the check box becomes FTitle, the base Layout sizes and fonts it, and the base
    // WM_CTLCOLORBTN colours it with the body.
    DestroyWindow(FTitle);
    FTitle = FCheck;
    auto player = FPage.Form().Controller().Player();
    // With a player the feature state comes from it; otherwise the box is checked only when the
    // variable is exactly "True".
    bool on = player ? player->IsFeatureOn(FInfo.ID) : Variable() == L"True";
    SendMessageW(FCheck, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  int Layout(int top, int width) override {
    // The base layout sets the box's vertical place; the box is then moved left to just past the
    // strip, into the indent TitleIndent reserved.
    int height = TCardControl::Layout(top, width);
    if (FCheck) {
      RECT title;
      GetWindowRect(FCheck, &title);
      // The window rectangle is in screen coordinates; mapping both corners gives the card-client
      // top needed by MoveWindow.
      MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&title), 2);
      int left = Scaled(6) + Scaled(4);
      MoveWindow(FCheck, left, title.top, width - left - Scaled(4), title.bottom - title.top, TRUE);
    }
    return height;
  }
  HWND FocusWindow() const override { return FCheck ? FCheck : FHandle; }

 protected:
  // The 16-pixel indent moves the base title position right while the box itself sits at
  // Scaled(10).
  int TitleIndent() const override { return FCheck || !Trim(FInfo.Caption).empty() ? Scaled(16) : 0; }
  void OnTitleClick() override {
    if (!FCheck) return;
    // This flips the box and then records the new state.
    SendMessageW(FCheck, BM_SETCHECK, SendMessageW(FCheck, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    Changed();
  }
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    // BN_CLICKED and STN_CLICKED are both 0, and FTitle is this check box, so returning here keeps
    // the base handler from also calling OnTitleClick and flipping the box back; BS_AUTOCHECKBOX
    // has already toggled it.
    if (message == WM_COMMAND && LOWORD(wParam) == c_CheckId && HIWORD(wParam) == BN_CLICKED) {
      Changed();
      result = 0;
      return true;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == c_CheckId && HIWORD(wParam) == BN_SETFOCUS) ScrollIntoView();
    return TCardControl::Message(message, wParam, lParam, result);
  }

 private:
  void Changed() {
    SetVariable(SendMessageW(FCheck, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"True" : L"False");
    // The logged value is read back from the variable after SetVariable.
    FPage.Form().Log(L"The state of feature \"" + FInfo.Caption + L"\" was changed to " + Variable());
  }
  HWND FCheck = nullptr;
};

// A row: the bold caption, then the edit place reaching to the right edge.
class TInputControl : public TItemControl {
 public:
  enum TKind { ikString, ikInteger, ikPassword, ikPath, ikBoolean, ikList };
  TInputControl(TBasePage& page, TimControlInfo info, TKind kind) : TItemControl(page, std::move(info)), FKind(kind) {}
  void Create(HWND parent) override {
    CreateHandle(parent, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, FInfo.ID,
                 {0, 0, 0, 0});
    if (FKind == ikBoolean) {
      // A boolean is one check box carrying the caption, with no label.
      FEdit = CreateChild(FHandle, L"BUTTON", Shown(), BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP, {}, c_EditId);
      SendMessageW(FEdit, BM_SETCHECK, ToBoolean(Variable()) ? BST_CHECKED : BST_UNCHECKED, 0);
      return;
    }
    // The label comes before its control in the z-order: screen readers name the control by it, and its
    // accelerator moves the focus to the control.
    FLabel = CreateChild(FHandle, L"STATIC", Shown() + L":",
                         SS_LEFT | SS_CENTERIMAGE | (FShown.empty() ? SS_NOPREFIX : 0), {});
    if (FKind == ikList) {
      FEdit = CreateChild(FHandle, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {}, c_EditId);
      int selected = -1;
      // Items keep the order of Source split at ";". If items repeat, the first one equal to
      // Default is selected; if none matches, -1 leaves nothing selected.
      for (const std::wstring& item : Split(FInfo.Source, L";")) {
        int index = static_cast<int>(SendMessageW(FEdit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())));
        if (item == FInfo.Default && selected < 0) selected = index;
      }
      SendMessageW(FEdit, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      NameByLabel(FEdit, FLabel);
      return;
    }
    DWORD style = ES_AUTOHSCROLL | WS_TABSTOP;
    // ES_NUMBER only filters typed keys, which is why Check applies the answer rule as well.
    if (FKind == ikInteger) style |= ES_NUMBER;
    if (FKind == ikPassword) style |= ES_PASSWORD;
    FEdit = CreateChild(FHandle, L"EDIT", L"", style, {}, c_EditId, WS_EX_CLIENTEDGE);
    if (FKind == ikPassword) SendMessageW(FEdit, EM_SETPASSWORDCHAR, L'*', 0);
    if (FKind == ikInteger) {
      // The up-down has no buddy; the UDN_DELTAPOS handler rewrites the edit text itself.
      FSpin = CreateChild(FHandle, UPDOWN_CLASSW, L"", UDS_ARROWKEYS, {}, c_SpinId);
      SendMessageW(FSpin, UDM_SETRANGE32, static_cast<WPARAM>(INT_MIN + 1), INT_MAX);
    }
    if (FKind == ikPath) {
      // A tab stop, so that the folder picker can be reached without a mouse.
      FBrowseId = UniqueControlId();
      FBrowse = CreateChild(FHandle, L"BUTTON", L"...", BS_PUSHBUTTON | WS_TABSTOP, {}, FBrowseId);
    }
    NameByLabel(FEdit, FLabel);
    // The initial text: the variable already holds it, the change writes it again unchanged.
    SetWindowTextW(FEdit, FInfo.Default.c_str());
  }
  int Layout(int top, int width) override {
    // The row is 24 pixels high and the 22-pixel edit is centred in it: at 96 DPI editTop is (24 -
    // 22) / 2 = 1.
    int height = Scaled(24);
    MoveWindow(FHandle, 0, top, width, height, TRUE);
    SetFont(FEdit, FPage.NormalFont());
    if (FKind == ikBoolean) {
      MoveWindow(FEdit, 0, 0, width, height, TRUE);
      return height;
    }
    // Without a width of its own the caption takes a third of the row.
    int place = FInfo.Width > 0 ? std::min(Scaled(FInfo.Width), width / 2) : width / 3;
    SetFont(FLabel, FPage.BoldFont());
    MoveWindow(FLabel, 0, 0, place - Scaled(4), height, TRUE);
    int editTop = (height - Scaled(22)) / 2, right = width;
    if (FSpin) {
      right -= Scaled(16);
      MoveWindow(FSpin, right, editTop, Scaled(16), Scaled(22), TRUE);
    }
    if (FBrowse) {
      right -= Scaled(24);
      SetFont(FBrowse, FPage.NormalFont());
      MoveWindow(FBrowse, right + Scaled(2), editTop, Scaled(22), Scaled(22), TRUE);
    }
    // A drop-down list's height includes its open list.
    MoveWindow(FEdit, place, editTop, right - place, FKind == ikList ? Scaled(200) : Scaled(22), TRUE);
    return height;
  }
  void Check() override {
    if (FKind == ikBoolean) return;
    // MinLen is compared with the stored variable, which holds the trimmed text.
    if (FInfo.MinLen > 0 && static_cast<int>(Variable().size()) < FInfo.MinLen) {
      Focus();
      throw Error(Format(Tr(L"The length of the \"%s\" must be at least %d"), {FInfo.Caption, FInfo.MinLen}));
    }
    // A pasted text passes the field's own filter: the rule is the one a command-line answer meets.
    if (std::optional<std::wstring> rule = BrokenAnswerRule(FInfo, Variable())) {
      Focus();
      throw Error(L"\"" + FInfo.Caption + L"\": " + Tr(*rule) + L".");
    }
  }
  HWND FocusWindow() const override { return FEdit; }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_ERASEBKGND:
        result = EraseWith(FHandle, wParam, PageColor());
        return true;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        SetTextColor(reinterpret_cast<HDC>(wParam), PageTextColor());
        SetBkColor(reinterpret_cast<HDC>(wParam), PageColor());
        result = reinterpret_cast<LRESULT>(PageBrush());
        return true;
      case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // Each child that takes the focus scrolls its row into view; edits and list changes store
        // trimmed text.
        if (id == c_EditId && (code == EN_SETFOCUS || code == CBN_SETFOCUS || code == BN_SETFOCUS)) ScrollIntoView();
        else if (id == c_EditId && code == EN_CHANGE) SetVariable(Trim(WindowText(FEdit)));
        else if (id == c_EditId && code == CBN_SELCHANGE) SetVariable(Trim(ListText()));
        else if (id == c_EditId && code == BN_CLICKED && FKind == ikBoolean)
          SetVariable(SendMessageW(FEdit, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"True" : L"False");
        else if (FBrowse && id == FBrowseId && code == BN_CLICKED) Browse();
        else return false;
        result = 0;
        return true;
      }
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == FSpin && header->code == UDN_DELTAPOS) {
          auto* delta = reinterpret_cast<NMUPDOWN*>(lParam);
          int64_t value = 0;
          // Text that does not parse counts as 0, so "abc" stepped down becomes "-1" and "41"
          // stepped up becomes "42". The new text raises EN_CHANGE, which stores the variable.
          if (!TryToInt64(Trim(WindowText(FEdit)), value)) value = 0;
          SetWindowTextW(FEdit, std::to_wstring(value + (delta->iDelta > 0 ? 1 : -1)).c_str());
          result = 1;  // the text is ours; the spin's own position is not used
          return true;
        }
        return false;
      }
    }
    return false;
  }

 private:
  std::wstring ListText() {
    int index = static_cast<int>(SendMessageW(FEdit, CB_GETCURSEL, 0, 0));
    // With no selection the value is empty.
    if (index < 0) return L"";
    std::wstring text(static_cast<size_t>(SendMessageW(FEdit, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(FEdit, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    return text;
  }
  void Browse() {
    std::wstring folder = WindowText(FEdit);
    // The picker starts from the typed text; on cancel the edit is left as it was.
    if (!PickFolder(FPage.Form().Handle(), FInfo.Caption, folder)) return;
    // The new text raises EN_CHANGE, which stores the variable, and the focus then returns to the
    // edit.
    SetWindowTextW(FEdit, folder.c_str());
    SetFocus(FEdit);
  }
  TKind FKind;
  HWND FLabel = nullptr, FEdit = nullptr, FSpin = nullptr, FBrowse = nullptr;
  int FBrowseId = 0;
};

}  // namespace

void TItemControl::Focus() {
  ScrollIntoView();
  SetFocus(FocusWindow());
}

void TItemControl::ScrollIntoView() {
  // Only a stage page scrolls; on any other page this does nothing.
  if (auto* stage = dynamic_cast<TStagePage*>(&FPage)) stage->ScrollIntoView(FHandle);
}

bool TItemControl::TakesInput() const {
  // Message inputs, and feature inputs with a blank caption, take no input and so get no
  // accelerator.
  return !SameText(FInfo.DataType, L"Message") && !(SameText(FInfo.DataType, L"Feature") && Trim(FInfo.Caption).empty());
}

COLORREF TItemControl::BorderColor() const { return BorderOf(FInfo.DialogType); }

// The body is 5% of the strip colour over white, so grey 204 gives 252; under high contrast the
// page colour is used instead.
COLORREF TItemControl::BackgroundColor() const { return HighContrast() ? PageColor() : OnWhite(BorderColor(), 5); }

int TItemControl::Scaled(int pixels) const { return Scale(pixels, FPage.Dpi()); }

void TItemControl::SetVariable(const std::wstring& value) {
  // A card without an identifier (the selection page's first, the reboot pages' second) only chooses; it
  // sets nothing.
  if (FInfo.ID.empty()) return;
  // What the user types is data: a "$(...)" in it names no variable.
  FPage.Form().Controller().Variables().SetValue(FInfo.ID, Variant(LiteralText(value)));
}

// This reads by the input's identifier even when the identifier is empty.
std::wstring TItemControl::Variable() const { return FPage.Form().Controller().Variables().GetText(FInfo.ID); }

std::unique_ptr<TItemControl> MakeItemControl(TBasePage& page, const TimControlInfo& info) {
  using K = TInputControl::TKind;
  const std::wstring& type = info.DataType;
  // Types are tried in this order, and the first match decides the control.
  if (SameText(type, L"String")) return std::make_unique<TInputControl>(page, info, K::ikString);
  if (SameText(type, L"Select")) return std::make_unique<TSelectControl>(page, info);
  if (SameText(type, L"Integer")) return std::make_unique<TInputControl>(page, info, K::ikInteger);
  if (SameText(type, L"Boolean")) return std::make_unique<TInputControl>(page, info, K::ikBoolean);
  if (SameText(type, L"Path")) return std::make_unique<TInputControl>(page, info, K::ikPath);
  if (SameText(type, L"Password")) return std::make_unique<TInputControl>(page, info, K::ikPassword);
  if (SameText(type, L"List")) return std::make_unique<TInputControl>(page, info, K::ikList);
  if (SameText(type, L"Feature")) return std::make_unique<TFeatureControl>(page, info);
  if (SameText(type, L"Message")) return std::make_unique<TMessageControl>(page, info);
  throw Error(L"Unknown control type \"" + type + L"\"");
}

bool PickFolder(HWND owner, const std::wstring& caption, std::wstring& folder) {
  IFileOpenDialog* dialog = nullptr;
  // If the dialog cannot be created, the result is false, the same as a cancel, and folder is left
  // unchanged.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return false;
  bool chosen = false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // FOS_FORCEFILESYSTEM makes the result resolvable by SIGDN_FILESYSTEM to a file-system path.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  dialog->SetTitle(caption.c_str());
  // Opened in the parent folder with the last component pre-set, so a folder that does not exist yet works.
  std::wstring parent = folder, name;
  size_t slash = folder.find_last_of(L"\\/");
  // "C:\Apps\Tool" splits into parent "C:\Apps" and name "Tool". Text with no separator is all
  // parent, and a trailing separator leaves the name empty.
  if (slash != std::wstring::npos) parent = folder.substr(0, slash), name = folder.substr(slash + 1);
  IShellItem* start = nullptr;
  // A parent that cannot be parsed leaves the dialog at its default folder.
  if (!parent.empty() && SUCCEEDED(SHCreateItemFromParsingName(parent.c_str(), nullptr, IID_PPV_ARGS(&start)))) {
    dialog->SetFolder(start);
    start->Release();
  }
  if (!name.empty()) dialog->SetFileName(name.c_str());
  // A cancelled or failed dialog leaves chosen false and folder untouched; folder is overwritten
  // only when a path is obtained.
  if (SUCCEEDED(dialog->Show(owner))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        folder = path;
        CoTaskMemFree(path);
        chosen = true;
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

}  // namespace ferry::wizard
