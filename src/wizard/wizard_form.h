#pragma once
// The wizard's one window: the activity view (logo, message, growing bar) between pages, and the page
// being shown. Pages are created on demand; the current and the previous page stay alive.
#include <chrono>
#include <memory>
#include <string>

#include "wizard/base_page.h"
#include "wizard/window.h"

namespace ferry {
class TInstaller;
}

namespace ferry::wizard {

class TMainForm : public TWindow {
 public:
  explicit TMainForm(TInstaller& controller);
  ~TMainForm() override;
  void Create();
  TInstaller& Controller() { return FController; }
  int Dpi() const { return FDpi; }
  // Displays the page (created already); the previous page is kept for Back.
  void ShowPage(std::unique_ptr<TBasePage> page, bool stopActivity);
  void Back();
  TBasePage* Page() { return FPage.get(); }
  // `message` in English, shown in the wizard's language.
  void StartActivity(const std::wstring& message);
  void StopActivity();
  void StartFinalization();
  // The user's close request; true when the run may end.
  bool CanClose();
  // The close request of the window and of the Cancel buttons.
  void CloseRequest();
  void Lock(bool locked);
  // A picture of the package's resources; absent (with a log line) when missing or damaged.
  std::unique_ptr<TImage> LoadImage(const std::wstring& resourceName);
  void Log(const std::wstring& text);

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  class TActivityView;
  void Resize();
  void OnTimer();
  void EndFade();
  static bool SetOpacity(HWND page, int opacity);
  TInstaller& FController;
  int FDpi = 96;
  TFont FFont;
  std::unique_ptr<TActivityView> FContent;
  std::unique_ptr<TBasePage> FPage, FPrevPage;
  int FProgress = 0;
  int FOpacity = -1;  // of the page fading in; -1 when none is
  std::chrono::steady_clock::time_point FStart;
  bool FActivityComplete = false, FTimerRunning = false;
};

}  // namespace ferry::wizard
