/*
 * Holds the wizard's window plumbing. TWindow ties one registered window class to its object
 * through GWLP_USERDATA and passes each message to the virtual Message; free helpers cover DPI and
 * scaling, fonts chosen by the catalog's language, text measurement, colours that follow high
 * contrast, and child creation. Several helpers subclass controls through SetWindowSubclass with
 * id 1: dialog keys passed on, static labels that act as keyboard links, and controls with an
 * accessible name of their own, each removing its subclass on WM_NCDESTROY. The accelerator
 * helpers collect the letters already taken in a window and give new captions a free one.
 */
#include "wizard/window.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "foundation/catalog.h"
#include "wizard/wizard.h"

namespace ferry::wizard {

namespace {
constexpr wchar_t c_ClassName[] = L"FerryWizardWindow";

void RegisterOnce(WNDPROC proc) {
  // The class is registered with the procedure of the first call; later calls change nothing.
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The window icon is resource 1 of the executable.
  cls.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  cls.lpszClassName = c_ClassName;
  RegisterClassExW(&cls);
  registered = true;
}
}  // namespace

TWindow::~TWindow() {
  if (FHandle) {
    // Clearing the pointer first makes Proc send the destroy messages to DefWindowProcW instead of
    // to this object, which is already being destroyed.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TWindow::CreateHandle(HWND parent, DWORD style, DWORD exStyle, const std::wstring& text, const RECT& rect) {
  RegisterOnce(Proc);
  // This object travels in lpCreateParams and is picked up by Proc on WM_NCCREATE.
  CreateWindowExW(exStyle, c_ClassName, text.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK TWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before WM_NCCREATE find no pointer and go straight to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->FHandle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    LRESULT result = 0;
    if (self->Message(message, wParam, lParam, result)) return result;
    // An unhandled WM_NCDESTROY clears the handle, so the destructor does not destroy the window
    // again.
    if (message == WM_NCDESTROY) self->FHandle = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time and only once, so the code still runs where user32 lacks
  // GetDpiForWindow.
  static auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (forWindow && window) {
    if (UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  }
  // Falls back to the screen's DPI, and to 96 when even that gives nothing.
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

RECT ScaleRect(int x, int y, int width, int height, int dpi) {
  int left = Scale(x, dpi), top = Scale(y, dpi);
  // Width and height are scaled on their own and added to the scaled position.
  return {left, top, left + Scale(width, dpi), top + Scale(height, dpi)};
}

namespace {

struct TFace {
  const wchar_t* Name;
  BYTE Charset;
};

// Tahoma has no Chinese, Japanese or Korean glyphs: those languages take the system's UI font of their
// script, and the character set asks the font mapper for one that has the glyphs where that font is missing.
TFace FaceOf(const std::wstring& language) {
  // Only the primary tag before the first "-" picks the script: "ja-JP" gives "ja".
  std::wstring tag = language.substr(0, language.find(L'-'));
  if (tag == L"ja") return {L"Meiryo UI", SHIFTJIS_CHARSET};
  if (tag == L"ko") return {L"Malgun Gothic", HANGEUL_CHARSET};
  if (tag == L"zh") {
    // "zh-TW", "zh-HK", "zh-MO" and any tag beginning "zh-Hant" are traditional; every other
    // Chinese tag, bare "zh" included, is simplified.
    bool traditional = language == L"zh-TW" || language == L"zh-HK" || language == L"zh-MO" ||
                       language.rfind(L"zh-Hant", 0) == 0;
    return traditional ? TFace{L"Microsoft JhengHei UI", CHINESEBIG5_CHARSET}
                       : TFace{L"Microsoft YaHei UI", GB2312_CHARSET};
  }
  return {L"Tahoma", DEFAULT_CHARSET};
}

}  // namespace

void TFont::Make(int dpi, int points, bool bold, bool underline) {
  // The previous font is freed first, so Make may be called again on a DPI change.
  Reset();
  auto catalog = CurrentCatalog();
  // Without a catalog the language is empty and the font is Tahoma.
  TFace face = FaceOf(catalog ? catalog->Language() : std::wstring());
  // A negative height asks for the character height in pixels: 8 points at 96 DPI is -MulDiv(8,
  // 96, 72) = -11, as MulDiv rounds 10.67 up.
  FFont = CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                      face.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                      face.Name);
}

void TFont::Reset() {
  if (FFont) DeleteObject(FFont);
  FFont = nullptr;
}

HWND CreateChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& rect, int id,
                 DWORD exStyle) {
  // WS_CHILD and WS_VISIBLE are always added; for a child window the menu argument carries the
  // control id.
  return CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void SetFont(HWND window, HFONT font) { SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

std::wstring WindowText(HWND window) {
  // One more character for the terminator that GetWindowTextW writes.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // Shrinks to the count actually copied, so an empty window gives an empty string.
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  // An opaque ExtTextOutW with no text fills the rectangle with the background colour without a
  // brush; the DC keeps that colour afterwards.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

LRESULT EraseWith(HWND window, WPARAM wParam, COLORREF colour) {
  RECT client;
  GetClientRect(window, &client);
  FillSolid(reinterpret_cast<HDC>(wParam), client, colour);
  // Returning 1 tells Windows the background was erased.
  return 1;
}

int TextHeight(HWND window, HFONT font, const std::wstring& text, int width) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  RECT rect{0, 0, width, 0};
  // An empty text is measured as a space so the height is one line, not 0; DT_CALCRECT keeps the
  // width and returns the wrapped height in bottom.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return rect.bottom;
}

int TextWidth(HWND window, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  RECT rect{0, 0, 0, 0};
  // Single-line measure: only the right edge of the computed rectangle is used.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return rect.right;
}

namespace {
bool SystemHighContrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// The query can be replaced through SetHighContrastQuery; a null argument restores the system
// query.
bool (*g_highContrast)() = SystemHighContrast;
}  // namespace

void SetHighContrastQuery(bool (*query)()) { g_highContrast = query ? query : SystemHighContrast; }

bool HighContrast() { return g_highContrast(); }

// With high contrast on, each colour comes from the system colours instead of the fixed value.
COLORREF PageColor() { return HighContrast() ? GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255); }
COLORREF PageTextColor() { return HighContrast() ? GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0); }
COLORREF FooterColor() { return HighContrast() ? GetSysColor(COLOR_BTNFACE) : c_FooterColor; }
COLORREF LineColor() { return HighContrast() ? GetSysColor(COLOR_WINDOWTEXT) : c_LineColor; }
COLORREF LinkColor() { return HighContrast() ? GetSysColor(COLOR_HOTLIGHT) : c_LinkColor; }

HBRUSH PageBrush() {
  return HighContrast() ? GetSysColorBrush(COLOR_WINDOW) : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

namespace {
constexpr wchar_t c_PassesKeys[] = L"FerryPassesDialogKeys";

LRESULT CALLBACK PassKeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      // Removing these codes leaves Tab, Enter and Esc to the dialog manager, and DLGC_HASSETSEL's
      // removal stops the whole text being selected when focus arrives.
      return DefSubclassProc(window, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
    case WM_NCDESTROY:
      // The property is what PassesDialogKeys checks, so it goes together with the subclass.
      RemovePropW(window, c_PassesKeys);
      RemoveWindowSubclass(window, PassKeysProc, id);
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}
}  // namespace

void PassDialogKeys(HWND text) {
  // The property mark makes a second call on the same control a no-op.
  if (!text || PassesDialogKeys(text)) return;
  SetPropW(text, c_PassesKeys, reinterpret_cast<HANDLE>(1));
  SetWindowSubclass(text, PassKeysProc, 1, 0);
}

bool PassesDialogKeys(HWND text) { return GetPropW(text, c_PassesKeys) != nullptr; }

namespace {
LRESULT CALLBACK KeyboardLinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE: {
      // Enter is the link's own key; Tab and Esc stay the dialog's.
      const MSG* msg = reinterpret_cast<const MSG*>(lParam);
      // Asking for the Enter key message only, so Tab and Esc keep moving focus and closing.
      if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return DLGC_WANTMESSAGE;
      return DefSubclassProc(window, message, wParam, lParam);
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        // Enter sends the same STN_CLICKED command the parent gets from a click on the label.
        SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), STN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
      // A repaint on every focus or UI-state change draws or removes the focus rectangle.
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_PAINT: {
      LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      // The rectangle is drawn after the label's own painting, only with focus and when focus cues
      // are not hidden.
      if (GetFocus() == window && !(SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        // Around the text, not the whole label.
        HDC dc = GetDC(window);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
        RECT client, text{};
        GetClientRect(window, &client);
        std::wstring caption = WindowText(window);
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        // Two pixels of room past the text, clipped to the client area.
        text.right = std::min(text.right + 2, client.right);
        text.bottom = std::min(text.bottom, client.bottom);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawFocusRect(dc, &text);
        SelectObject(dc, old);
        ReleaseDC(window, dc);
      }
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, KeyboardLinkProc, id);
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}
}  // namespace

void MakeKeyboardLink(HWND link) {
  if (!link) return;
  // WS_TABSTOP lets Tab reach the label; TabStops below also counts it then.
  SetWindowLongW(link, GWL_STYLE, GetWindowLongW(link, GWL_STYLE) | WS_TABSTOP);
  SetWindowSubclass(link, KeyboardLinkProc, 1, 0);
}

namespace {
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(child, GWL_STYLE), exStyle = GetWindowLongW(child, GWL_EXSTYLE);
    // Hidden or disabled windows are skipped, and so are all their children.
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    // As the dialog manager does: a window with controls of its own is looked into, never stopped at.
    if (exStyle & WS_EX_CONTROLPARENT) CollectTabStops(child, stops);
    else if (style & WS_TABSTOP) stops.push_back(child);
  }
}
}  // namespace

std::vector<HWND> TabStops(HWND window) {
  std::vector<HWND> stops;
  CollectTabStops(window, stops);
  return stops;
}

namespace {
// The letter after the first single "&" of the text (upper case); 0 for none.
wchar_t Mnemonic(const std::wstring& text) {
  // "&&" is a literal ampersand and is skipped: in "Save && &Close" the pair at 5 and 6 is passed
  // over and the "&" at 8 gives 'C'. A final "&" with nothing after it gives 0.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return static_cast<wchar_t>(towupper(text[i + 1]));
    ++i;
  }
  return 0;
}

BOOL CALLBACK CollectMnemonic(HWND window, LPARAM used) {
  wchar_t cls[16] = L"";
  // Sixteen characters are enough to compare against "Static" and "Button"; longer class names do
  // not match.
  GetClassNameW(window, cls, 16);
  // A static label with SS_NOPREFIX shows "&" literally, so it reserves no letter.
  bool label = _wcsicmp(cls, L"Static") == 0 && !(GetWindowLongW(window, GWL_STYLE) & SS_NOPREFIX);
  if (label || _wcsicmp(cls, L"Button") == 0) {
    if (wchar_t letter = Mnemonic(WindowText(window))) *reinterpret_cast<std::wstring*>(used) += letter;
  }
  return TRUE;
}
}  // namespace

std::wstring UsedAccelerators(HWND window) {
  std::wstring used;
  // EnumChildWindows also visits children of children, so the whole window is searched.
  EnumChildWindows(window, CollectMnemonic, reinterpret_cast<LPARAM>(&used));
  return used;
}

std::wstring WithAccelerator(const std::wstring& caption, std::wstring& used) {
  wchar_t own = Mnemonic(caption);
  // The caption's own letter is kept only when it is still free, and is then reserved.
  if (own && used.find(own) == std::wstring::npos) {
    used += own;
    return caption;
  }
  // Without its own letter (or with one taken) the caption is shown plain, "&&" standing for "&".
  std::wstring plain;
  // Single "&" marks are dropped and "&&" pairs are kept as they are.
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == L'&' && i + 1 < caption.size() && caption[i + 1] == L'&') {
      plain += L"&&";
      ++i;
    } else if (caption[i] != L'&') {
      plain += caption[i];
    }
  }
  // The first letter or digit not yet used gets the "&": "&Next" with N taken becomes "Next", then
  // "N&ext", with E reserved.
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == L'&') {
      // A kept "&&" pair is stepped over, so its second "&" is never chosen.
      ++i;
      continue;
    }
    auto letter = static_cast<wchar_t>(towupper(plain[i]));
    if (!iswalnum(plain[i]) || used.find(letter) != std::wstring::npos) continue;
    used += letter;
    return plain.substr(0, i) + L"&" + plain.substr(i);
  }
  // When every letter is taken the caption goes back with no accelerator.
  return plain;
}

namespace {
// The system's accessible object of a control with another name.
class TNamedAccessible final : public IAccessible {
 public:
  TNamedAccessible(IAccessible* inner, std::wstring name) : FInner(inner), FName(std::move(name)) {}
  // The wrapper owns the reference it was given to the system's object and releases it here.
  ~TNamedAccessible() { FInner->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FCount; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG count = --FCount;
    if (!count) delete this;
    return count;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return FInner->GetTypeInfoCount(n); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return FInner->GetTypeInfo(i, l, t); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return FInner->GetIDsOfNames(r, n, c, l, d);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                                   UINT* a) override {
    return FInner->Invoke(d, r, l, f, p, v, e, a);
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return FInner->get_accParent(p); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return FInner->get_accChildCount(n); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** d) override { return FInner->get_accChild(c, d); }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // Only the control's own name is replaced; the names of its children still come from the
    // system object.
    if (child.vt != VT_I4 || child.lVal != CHILDID_SELF) return FInner->get_accName(child, name);
    if (!name) return E_POINTER;
    *name = SysAllocString(FName.c_str());
    // The caller owns the returned BSTR.
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* v) override { return FInner->get_accValue(c, v); }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* d) override { return FInner->get_accDescription(c, d); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT c, VARIANT* r) override { return FInner->get_accRole(c, r); }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* s) override { return FInner->get_accState(c, s); }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* h) override { return FInner->get_accHelp(c, h); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override {
    return FInner->get_accHelpTopic(f, c, t);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* k) override {
    return FInner->get_accKeyboardShortcut(c, k);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* f) override { return FInner->get_accFocus(f); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* s) override { return FInner->get_accSelection(s); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* a) override {
    return FInner->get_accDefaultAction(c, a);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return FInner->accSelect(f, c); }
  HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT c) override {
    return FInner->accLocation(x, y, w, h, c);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long n, VARIANT s, VARIANT* e) override { return FInner->accNavigate(n, s, e); }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override { return FInner->accHitTest(x, y, c); }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override { return FInner->accDoDefaultAction(c); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR n) override { return FInner->put_accName(c, n); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR v) override { return FInner->put_accValue(c, v); }

 private:
  IAccessible* FInner;
  std::wstring FName;
  // Starts at 1 for the creator's reference.
  ULONG FCount = 1;
};

LRESULT CALLBACK NamedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  auto* name = reinterpret_cast<std::wstring*>(data);
  switch (message) {
    case WM_GETOBJECT:
      // Only the client object is replaced; other object ids go to the default handling.
      if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
        IAccessible* inner = nullptr;
        if (SUCCEEDED(CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&inner)))) {
          auto* named = new TNamedAccessible(inner, *name);
          LRESULT result = LresultFromObject(IID_IAccessible, wParam, named);
          // LresultFromObject holds its own reference, so the creator's one is released here.
          named->Release();
          return result;
        }
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, NamedProc, id);
      // The subclass owns the name string made in SetAccessibleName.
      delete name;
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}
}  // namespace

void SetAccessibleName(HWND control, const std::wstring& name) {
  if (!control) return;
  DWORD_PTR data = 0;
  // An existing subclass only has its name string overwritten, so repeated calls do not stack
  // subclasses.
  if (GetWindowSubclass(control, NamedProc, 1, &data)) {
    *reinterpret_cast<std::wstring*>(data) = name;
    return;
  }
  SetWindowSubclass(control, NamedProc, 1, reinterpret_cast<DWORD_PTR>(new std::wstring(name)));
}

void NameByLabel(HWND control, HWND label) {
  std::wstring text = WindowText(label), name;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "&" is dropped and the next character kept: "&User name:" gives "User name:" and "&&"
    // gives "&"; a final "&" is kept.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    name += text[i];
  }
  SetAccessibleName(control, name);
}

int UniqueControlId() {
  static std::atomic<int> next{2000};
  int id = next++;
  // Ids run from 2000 up to 60000; after 60000 is handed out the counter starts again at 2000.
  if (id >= 60000) next = 2000;
  return id;
}

}  // namespace ferry::wizard
