#pragma once
// The agreement page: the product's terms of use from the package (rich text, plain text, or a web
// address shown as a link) and the check box that must be ticked before Next goes on.
#include <string>

#include "wizard/base_page.h"

namespace ferry::wizard {

class TLicensePage : public TBasePage {
 public:
  explicit TLicensePage(TMainForm& form);
  // The terms: the variable `LicenseText`.
  virtual std::wstring GetContent();
  // Shown only when there are terms to agree to.
  bool Actual() override;
  void Layout() override;

 protected:
  TLicensePage(TMainForm& form, std::wstring className, std::wstring title);
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Fills the page with the content; the variable named `typeVariable` says whether it is a web address.
  void LoadText(const std::wstring& typeVariable);
  HWND FText = nullptr, FLink = nullptr, FAccept = nullptr;

 private:
  void OpenLink();
  std::wstring FTypeVariable;
  int FLoadedDpi = 0;
};

}  // namespace ferry::wizard
