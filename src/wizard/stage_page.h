#pragma once
// The page of a scenario's stage: its inputs' controls stacked in a scroll box.
#include <memory>
#include <vector>

#include "wizard/base_page.h"
#include "wizard/item_controls.h"

namespace ferry::wizard {

class TStagePage : public TBasePage {
 public:
  explicit TStagePage(TMainForm& form);
  ~TStagePage() override;
  // Adds the input's control below the others.
  void CreateControl(const TimControlInfo& info);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TItemControl& ItemControl(int index) { return *FItems[static_cast<size_t>(index)]; }
  // Checks every control in order; the first failure keeps the page open.
  void Next() override;
  void Layout() override;
  // One control per notch, when there are at least two.
  void MouseWheel(int direction);
  // Keeps the focused control in view.
  void ScrollIntoView(HWND control);

 protected:
  void CreateControls() override;

 private:
  class TScrollBox;
  std::unique_ptr<TScrollBox> FBox;
  std::vector<std::unique_ptr<TItemControl>> FItems;
};

}  // namespace ferry::wizard
