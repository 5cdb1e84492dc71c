#pragma once
// The installation-folder page: the folder (typed or picked), the space it needs on its drive and on the
// system drive, checked again as the user types and while the page is open, and what blocks the
// installation there.
#include <string>

#include "wizard/base_page.h"

namespace ferry::wizard {

class TInstallPath : public TBasePage {
 public:
  explicit TInstallPath(TMainForm& form);
  // A package with a fixed target never asks: it keeps the folder proposed.
  bool Actual() override;
  // The folder as typed, in the form it is used.
  std::wstring FixedPath() const;
  // The chosen folder becomes the variable `InstallPath`.
  void Next() override;
  void Layout() override;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void Paint(HDC dc) override;

 private:
  void PathChanged();
  void Browse();
  // The checks of the Install button; false (after telling the user) when the page must stay.
  bool CanInstall();
  HWND FLabel = nullptr, FPath = nullptr, FBrowse = nullptr, FTotalSize = nullptr, FSpaceMessage = nullptr;
  HICON FSpaceIcon = nullptr, FErrorIcon = nullptr;
};

}  // namespace ferry::wizard
