#pragma once
// The page shown while applications hold files the run must replace: their list, looked at every second;
// it goes on by itself once the list is empty, and "Close All" has the restart manager close them.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "installer/blocking_apps.h"
#include "wizard/base_page.h"

namespace ferry::wizard {

class TLockPage : public TBasePage {
 public:
  explicit TLockPage(TMainForm& form);
  ~TLockPage() override;
  // "Close All".
  void Next() override;
  void Layout() override;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void TimerTimer();
  // Shows the applications of the last look (again only when they changed).
  void Fill();
  std::unique_ptr<IBlockingAppsHost> FHost;
  TBlockingApps FApps;
  HWND FList = nullptr;
  HIMAGELIST FAppIcons = nullptr;
  std::wstring FShown;
};

}  // namespace ferry::wizard
