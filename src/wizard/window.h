#pragma once
// The small window kit of the wizard: a C++ object behind every window of its own class, the DPI scale,
// fonts and colours. Layout sizes are design pixels at 96 DPI, scaled by the window's DPI.
#include <windows.h>

#include <string>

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

// The colours of the pages.
constexpr COLORREF c_LineColor = RGB(216, 221, 228);
constexpr COLORREF c_FooterColor = RGB(245, 246, 248);
constexpr COLORREF c_LinkColor = RGB(0, 120, 215);
constexpr COLORREF c_BarColor = RGB(0, 160, 180);

}  // namespace ferry::wizard
