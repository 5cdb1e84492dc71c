#include "wizard/window.h"

#include <commctrl.h>

namespace ferry::wizard {

namespace {
constexpr wchar_t c_ClassName[] = L"FerryWizardWindow";

void RegisterOnce(WNDPROC proc) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  cls.lpszClassName = c_ClassName;
  RegisterClassExW(&cls);
  registered = true;
}
}  // namespace

TWindow::~TWindow() {
  if (FHandle) {
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TWindow::CreateHandle(HWND parent, DWORD style, DWORD exStyle, const std::wstring& text, const RECT& rect) {
  RegisterOnce(Proc);
  CreateWindowExW(exStyle, c_ClassName, text.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK TWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->FHandle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    LRESULT result = 0;
    if (self->Message(message, wParam, lParam, result)) return result;
    if (message == WM_NCDESTROY) self->FHandle = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (forWindow && window) {
    if (UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

RECT ScaleRect(int x, int y, int width, int height, int dpi) {
  int left = Scale(x, dpi), top = Scale(y, dpi);
  return {left, top, left + Scale(width, dpi), top + Scale(height, dpi)};
}

void TFont::Make(int dpi, int points, bool bold, bool underline) {
  Reset();
  FFont = CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                      L"Tahoma");
}

void TFont::Reset() {
  if (FFont) DeleteObject(FFont);
  FFont = nullptr;
}

HWND CreateChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& rect, int id,
                 DWORD exStyle) {
  return CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void SetFont(HWND window, HFONT font) { SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

LRESULT EraseWith(HWND window, WPARAM wParam, COLORREF colour) {
  RECT client;
  GetClientRect(window, &client);
  FillSolid(reinterpret_cast<HDC>(wParam), client, colour);
  return 1;
}

int TextHeight(HWND window, HFONT font, const std::wstring& text, int width) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  RECT rect{0, 0, width, 0};
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return rect.bottom;
}

}  // namespace ferry::wizard
