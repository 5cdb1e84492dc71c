#pragma once
// Pages that ask by cards: choosing a card answers the page. The selection page: what to do with the
// installed product (upgrade or repair with modification, and uninstall; an uninstallation offers only
// the second). The scope page: for whom a package that offers both installs the product.
#include <memory>
#include <string>
#include <vector>

#include "wizard/base_page.h"
#include "wizard/item_controls.h"

namespace ferry::wizard {

class TCardsPage : public TBasePage {
 public:
  using TBasePage::TBasePage;
  ~TCardsPage() override;
  void Layout() override;

 protected:
  // A card that sets the variable `id` to True when chosen (an empty `id`: none).
  TItemControl* Card(const std::wstring& id, const std::wstring& caption, const std::wstring& description);
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The card that has the keyboard focus when the page appears.
  TItemControl* FButton = nullptr;

 private:
  class TButtonPlace;
  std::unique_ptr<TButtonPlace> FPlace;
  std::vector<std::unique_ptr<TItemControl>> FCards;
};

class TSelectPage : public TCardsPage {
 public:
  explicit TSelectPage(TMainForm& form);
  // Shown only while a product of the family is installed.
  bool Actual() override;

 protected:
  void CreateControls() override;
};

class TScopePage : public TCardsPage {
 public:
  explicit TScopePage(TMainForm& form);
  // Shown only when the package offers both scopes and nothing has chosen one yet.
  bool Actual() override;

 protected:
  void CreateControls() override;
};

}  // namespace ferry::wizard
