#pragma once
// The page of the help mode: the setup's command-line parameters and the package's options, read-only.
#include "wizard/base_page.h"

namespace ferry::wizard {

class THelpPage : public TBasePage {
 public:
  explicit THelpPage(TMainForm& form);
  void Layout() override;

 protected:
  void CreateControls() override;

 private:
  HWND FHelp = nullptr;
};

}  // namespace ferry::wizard
