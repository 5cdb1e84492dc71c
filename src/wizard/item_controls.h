#pragma once
// The controls a page builds from the scenario's inputs: cards with a coloured strip and a
// description (select cards, feature check boxes) and input rows (text, number, password, folder, list,
// check box). Every control writes its value into the variable named by the input's identifier while
// the user edits it.
#include <memory>
#include <string>

#include "engine/controller.h"
#include "wizard/window.h"

namespace ferry::wizard {

class TBasePage;

class TItemControl : public TWindow {
 public:
  TItemControl(TBasePage& page, TimControlInfo info) : FPage(page), FInfo(std::move(info)) {}
  const TimControlInfo& Info() const { return FInfo; }
  // Makes the control's window and children inside `parent`.
  virtual void Create(HWND parent) = 0;
  // Places the control at `top`, `width` pixels wide, for the page's DPI; answers its height.
  virtual int Layout(int top, int width) = 0;
  // Raises an Error (after focusing the control) when its value is not acceptable.
  virtual void Check() {}
  virtual void Focus() { SetFocus(FHandle); }
  COLORREF BorderColor() const;
  COLORREF BackgroundColor() const;

 protected:
  int Scaled(int pixels) const;
  void SetVariable(const std::wstring& value);
  std::wstring Variable() const;
  TBasePage& FPage;
  TimControlInfo FInfo;
};

// The control for the input's type; an unknown type raises "Unknown control type "<type>"".
std::unique_ptr<TItemControl> MakeItemControl(TBasePage& page, const TimControlInfo& info);

}  // namespace ferry::wizard

namespace ferry::wizard {
// The system's folder picker with `caption` as title, opened at `folder`; false when cancelled.
bool PickFolder(HWND owner, const std::wstring& caption, std::wstring& folder);
}  // namespace ferry::wizard
