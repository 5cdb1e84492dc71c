#pragma once
// The page of a scenario's stage: its inputs' controls stacked in a scroll box.
#include <memory>
#include <vector>

#include "wizard/base_page.h"
#include "wizard/item_controls.h"

namespace ferry::wizard {

// A place on the page in design pixels (96 DPI).
struct TDesignRect {
  int Left, Top, Width, Height;
};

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
  // A page of another kind whose controls are built from inputs too, in a box at `box`; a box that
  // only ever holds what fits shows no scroll bar.
  TStagePage(TMainForm& form, std::wstring className, std::wstring title, std::wstring icon, TDesignRect box,
             bool scrolls);
  void CreateControls() override;
  HWND Box() const;

 private:
  class TScrollBox;
  TDesignRect FBoxRect;
  bool FScrolls = true;
  std::unique_ptr<TScrollBox> FBox;
  std::vector<std::unique_ptr<TItemControl>> FItems;
};

}  // namespace ferry::wizard
