#pragma once
// The selection page: what to do with the installed product. Two cards: upgrade or repair (with
// modification) and uninstall; an uninstallation offers only the second. Choosing a card answers the
// page; the flow then runs what was chosen.
#include <memory>
#include <vector>

#include "wizard/base_page.h"
#include "wizard/item_controls.h"

namespace ferry::wizard {

class TSelectPage : public TBasePage {
 public:
  explicit TSelectPage(TMainForm& form);
  ~TSelectPage() override;
  // Shown only while a product of the family is installed.
  bool Actual() override;
  void Layout() override;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  class TButtonPlace;
  std::unique_ptr<TButtonPlace> FPlace;
  std::vector<std::unique_ptr<TItemControl>> FCards;
  TItemControl* FButton = nullptr;
};

}  // namespace ferry::wizard
