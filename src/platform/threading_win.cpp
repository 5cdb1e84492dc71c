#include "platform/threading.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <memory>

#include "foundation/errors.h"
#include "foundation/threads.h"

namespace ferry::platform {

namespace {

// Posted to our own message-only window only, so the number cannot clash with anybody's messages.
constexpr UINT WM_RUNCALLS = WM_APP + 0x0F1;

std::atomic<HWND> g_mainWindow{nullptr};
HWND g_callWindow = nullptr;
// At most one WM_RUNCALLS in flight: wakes from many threads must not flood the queue.
std::atomic<bool> g_wakePending{false};

LRESULT CALLBACK CallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RUNCALLS) {
    // Cleared first: a call queued from now on posts a new message.
    g_wakePending = false;
    RunMainThreadCalls();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of the main thread whose procedure runs the queued calls. The calls then run
// in every message loop of the main thread, modal ones included, not only in the idle step.
HWND CreateCallWindow() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = CallWindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"FerryMainThreadCalls";
  RegisterClassExW(&cls);
  return CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
}

// The dialog the keys are meant for: the main window's child that holds the window (a page, with
// controls of its own), so that Enter finds the default button of that page and not a button of
// the same id on another one; the main window itself when no page holds it.
HWND DialogOf(HWND main, HWND window) {
  for (HWND w = window; w && w != main; w = GetParent(w)) {
    if (GetParent(w) != main) continue;
    return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) ? w : main;
  }
  return main;
}

// Focus rectangles and underlined accelerators are hidden until the keyboard is used, as in any dialog.
void ShowKeyboardCues(HWND main, const MSG& msg) {
  WORD cues = UISF_HIDEFOCUS;
  if (msg.wParam == VK_MENU || msg.message == WM_SYSKEYDOWN) cues |= UISF_HIDEACCEL;
  auto state = static_cast<WORD>(SendMessageW(main, WM_QUERYUISTATE, 0, 0));
  if (state & cues) SendMessageW(main, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, cues), 0);
}

class WinThreading : public IThreadingPlatform {
 public:
  void ThreadStarting(const std::wstring& name) override {
    // The main thread, which pumps the window messages between waits, stays responsive.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static auto describe = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe) describe(GetCurrentThread(), name.c_str());
  }

  void InitComponentModel() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

  bool MainWindowVisible() override {
    HWND window = g_mainWindow.load();
    return window && IsWindowVisible(window);
  }

  void PumpMessages(unsigned maxWaitMs) override {
    bool quit = false;
    WPARAM quitCode = 0;
    auto handleOne = [&]() {
      MSG msg;
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        return false;
      }
      // Tab, Enter, Esc and the mnemonics work in the main window as in any dialog.
      HWND main = g_mainWindow.load();
      if (main && (msg.hwnd == main || IsChild(main, msg.hwnd))) {
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) ShowKeyboardCues(main, msg);
        if (IsDialogMessageW(DialogOf(main, msg.hwnd), &msg)) return true;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      return true;
    };
    while (handleOne()) {
    }
    if (!quit) {
      MsgWaitForMultipleObjectsEx(0, nullptr, maxWaitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      handleOne();
    }
    // The quit request belongs to the loop that owns the application; leave it for that loop.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
  }

  void WakeMainThread() override {
    if (g_callWindow && !g_wakePending.exchange(true)) {
      if (!PostMessageW(g_callWindow, WM_RUNCALLS, 0, 0)) g_wakePending = false;
    }
  }
};

}  // namespace

void InstallThreading() {
  FERRY_ASSERT(IsMainThread());
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Without the window the queued calls still run at every idle step of the main thread.
  g_callWindow = CreateCallWindow();
  SetThreadingPlatform(std::make_shared<WinThreading>());
}

void SetMainWindow(std::uintptr_t window) { g_mainWindow = reinterpret_cast<HWND>(window); }

std::uintptr_t MainWindow() { return reinterpret_cast<std::uintptr_t>(g_mainWindow.load()); }

}  // namespace ferry::platform
