#include "platform/threading.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "foundation/errors.h"
#include "foundation/threads.h"

using namespace ferry;

namespace {

constexpr UINT WM_PROBE = WM_APP + 7;
std::atomic<int> g_probes{0};

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROBE) {
    ++g_probes;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window of the main thread standing in for the wizard's main window.
class MainWindow {
 public:
  explicit MainWindow(bool visible) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = ProbeProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"FerryThreadingProbe";
    RegisterClassW(&cls);
    handle = CreateWindowExW(0, cls.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0,
                             0, 200, 100, nullptr, nullptr, cls.hInstance, nullptr);
    platform::SetMainWindow(reinterpret_cast<std::uintptr_t>(handle));
  }
  ~MainWindow() {
    platform::SetMainWindow(0);
    DestroyWindow(handle);
  }
  HWND handle;
};

class Threading : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallThreading();
    g_probes = 0;
  }
};

// Waits on a worker thread; the bound only keeps a broken build from hanging.
template <class Pred>
bool WorkerWaitUntil(Pred pred) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace

TEST_F(Threading, ThreadsRunAtTheLowestPriorityAndTaskSetThreadsHaveCom) {
  int priority = 0;
  TtlThread thread([&] { priority = GetThreadPriority(GetCurrentThread()); }, L"", false, 0);
  thread.WaitFor();
  EXPECT_EQ(priority, THREAD_PRIORITY_LOWEST);

  HRESULT again = E_FAIL;
  TtlTasks::WaitFor(
      [&] {
        again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(again)) CoUninitialize();
      },
      {});
  EXPECT_EQ(again, S_FALSE) << "the thread's apartment was initialised before the procedure ran";
}

TEST_F(Threading, TheMainThreadHandlesWindowMessagesWhileItWaits) {
  MainWindow window(true);
  ASSERT_TRUE(window.handle);
  bool handled = false;
  // The procedure can only end once the main thread, waiting for the set, has handled the message.
  TtlTasks::WaitFor(
      [&] {
        PostMessageW(window.handle, WM_PROBE, 0, 0);
        handled = WorkerWaitUntil([] { return g_probes > 0; });
      },
      {});
  EXPECT_TRUE(handled);
}

TEST_F(Threading, AHiddenMainWindowIsNotPumped) {
  MainWindow window(false);
  ASSERT_TRUE(window.handle);
  PostMessageW(window.handle, WM_PROBE, 0, 0);
  ProcessGUI();
  NOP();
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, window.handle, WM_PROBE, WM_PROBE, PM_REMOVE));
  EXPECT_EQ(g_probes, 0);
}

TEST_F(Threading, CallsForTheMainThreadRunInAnyMessageLoopOfIt) {
  // The main thread sits in a message loop of its own, as in a modal dialog; the worker's calls still run
  // there, and the second call's error comes back to the worker.
  bool onMain = false;
  std::wstring caught;
  TtlThread worker(
      [&] {
        try {
          ExecInMainThread([] { throw NonFatalError(L"no window"); });
        } catch (const NonFatalError& e) {
          caught = e.Message();
        }
        ExecInMainThread([&] {
          onMain = IsMainThread();
          PostQuitMessage(0);
        });
      },
      L"worker", false, 0);
  UINT_PTR guard = SetTimer(nullptr, 0, 60000, nullptr);
  MSG msg;
  bool timedOut = false;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      timedOut = true;
      break;
    }
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, guard);
  ASSERT_FALSE(timedOut);
  worker.WaitFor();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(caught, L"no window");
}
