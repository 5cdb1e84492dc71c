#pragma once
// The page that holds the run while a condition for installing fails: one card with the first failing
// condition. Only a running copy of the product's program can be fixed from the card (it is closed); the
// page goes on by itself as soon as every condition holds.
#include <memory>

#include "installer/preconditions.h"
#include "wizard/base_page.h"

namespace ferry::wizard {

class TPreconditionsPage : public TBasePage {
 public:
  explicit TPreconditionsPage(TMainForm& form);
  ~TPreconditionsPage() override;
  // The card's action: closes the running program while that is what fails.
  void Next() override;
  void Layout() override;
  // Runs the checks and fills the card; true when all hold.
  bool CheckPreconditions();

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  class TCard;
  void FixPrecondition();
  void CardClicked();
  ferry::TPreconditions FChecks;
  TPreconditionCard FCard;
  std::unique_ptr<TCard> FButton;
  bool FFixing = false, FShown = false;
};

}  // namespace ferry::wizard
