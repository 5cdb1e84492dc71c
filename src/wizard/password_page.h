#pragma once
// The password page of a protected package: the password typed into a masked edit. What is typed goes
// into the variable `SetupPassword` only, and is masked wherever the run log would show it.
#include "wizard/base_page.h"

namespace ferry::wizard {

class TPasswordPage : public TBasePage {
 public:
  explicit TPasswordPage(TMainForm& form);
  void Next() override;
  void Layout() override;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  HWND FPassword = nullptr;
};

}  // namespace ferry::wizard
