#pragma once
// The small window kit of the wizard: a C++ object behind every window of its own class, the DPI scale,
// fonts and colours. Layout sizes are design pixels at 96 DPI, scaled by the window's DPI.
#include <windows.h>

#include <string>
#include <vector>

namespace ferry::wizard {

// A window whose messages go to a C++ object. The object outlives its window: the owner destroys the
// window before the object (see ~TWindow).
class TWindow {
 public:
  TWindow() = default;
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;
  virtual ~TWindow();
  HWND Handle() const { return FHandle; }
  // Creates the window of the kit's class; `parent` null makes a top-level window.
  void CreateHandle(HWND parent, DWORD style, DWORD exStyle, const std::wstring& text, const RECT& rect);

 protected:
  // Answers true when the message was handled, with its result in `result`.
  virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }
  HWND FHandle = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The DPI of the window's monitor (96 when the system cannot say).
int WindowDpi(HWND window);
inline int Scale(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }
RECT ScaleRect(int x, int y, int width, int height, int dpi);

// A font owned by one object: made again when the DPI changes.
class TFont {
 public:
  TFont() = default;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  ~TFont() { Reset(); }
  void Make(int dpi, int points, bool bold, bool underline = false);
  HFONT Get() const { return FFont; }
  void Reset();

 private:
  HFONT FFont = nullptr;
};

// A child control of a standard class, with the font given.
HWND CreateChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& rect, int id = 0,
                 DWORD exStyle = 0);
void SetFont(HWND window, HFONT font);
std::wstring WindowText(HWND window);
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
// Answers WM_ERASEBKGND (the DC in `wParam`) by filling the whole client area.
LRESULT EraseWith(HWND window, WPARAM wParam, COLORREF colour);
// Height of the word-wrapped text in `width` pixels with the font.
int TextHeight(HWND window, HFONT font, const std::wstring& text, int width);
// Width of the text on one line with the font (an accelerator's "&" takes no room).
int TextWidth(HWND window, HFONT font, const std::wstring& text);

// The colours of the pages.
constexpr COLORREF c_LineColor = RGB(216, 221, 228);
constexpr COLORREF c_FooterColor = RGB(245, 246, 248);
constexpr COLORREF c_LinkColor = RGB(0, 120, 215);
constexpr COLORREF c_BarColor = RGB(0, 160, 180);

// Whether the user has chosen a high-contrast theme: then the pages draw in the system's colours only,
// since text in fixed colours on a fixed background may vanish against the theme's.
bool HighContrast();
// The page's colours: the designed ones, or the system's under a high-contrast theme.
COLORREF PageColor();       // the white area
COLORREF PageTextColor();   // text on it
COLORREF FooterColor();
COLORREF LineColor();
COLORREF LinkColor();
// A brush of PageColor() owned by the kit (not to be deleted).
HBRUSH PageBrush();

// A read-only multi-line text (a licence, a report, a description) in a page: it keeps the arrow keys for
// scrolling but leaves Tab, Enter and Esc to the dialog keys, so that it never traps the keyboard, and its
// text is not selected when Tab reaches it.
void PassDialogKeys(HWND text);
bool PassesDialogKeys(HWND text);
// A link label (a static text with SS_NOTIFY that opens an address when clicked) that the keyboard reaches
// as well: a Tab stop with a focus cue around its text, and Enter opens it as a click does (the parent
// gets the label's STN_CLICKED).
void MakeKeyboardLink(HWND link);
// The controls that Tab visits in the window, in the dialog manager's order: visible, enabled, with
// WS_TABSTOP, looking into children with WS_EX_CONTROLPARENT.
std::vector<HWND> TabStops(HWND window);
// The accelerator letters (upper case) of the buttons and labels in the window, hidden ones included.
std::wstring UsedAccelerators(HWND window);
// The caption with an accelerator not in `used`, which it joins: the caption's own "&" letter when that
// is free, else the first free letter or digit of the caption, else none ("&" of the caption dropped).
std::wstring WithAccelerator(const std::wstring& caption, std::wstring& used);
// Gives the control `name` as its accessible name (what a screen reader says for it), where the system would
// take another text: its content (Wine's accessibility layer names a text by what it holds) or the
// nearest label of some other control. Everything else about the control is the system's.
void SetAccessibleName(HWND control, const std::wstring& name);
// The same, with the text of the label (its accelerator mark dropped).
void NameByLabel(HWND control, HWND label);
// A control id not used elsewhere in the process: the dialog keys find a button by its id inside the
// whole page, so nested buttons must not share one.
int UniqueControlId();

}  // namespace ferry::wizard
