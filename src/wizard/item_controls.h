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
  // The caption as shown, with the accelerator the page gave it; set before Create.
  void SetShownCaption(std::wstring caption) { FShown = std::move(caption); }
  // Whether the control takes input, and so has an accelerator.
  bool TakesInput() const;
  // Makes the control's window and children inside `parent`.
  virtual void Create(HWND parent) = 0;
  // Places the control at `top`, `width` pixels wide, for the page's DPI; answers its height.
  virtual int Layout(int top, int width) = 0;
  // Raises an Error (after focusing the control) when its value is not acceptable.
  virtual void Check() {}
  // Brings the control into view and gives FocusWindow the focus.
  void Focus();
  // The window that takes the keyboard focus for the control.
  virtual HWND FocusWindow() const { return FHandle; }
  COLORREF BorderColor() const;
  COLORREF BackgroundColor() const;

 protected:
  int Scaled(int pixels) const;
  // Scrolls the stage's box so that the control shows (Tab may reach one scrolled out of sight).
  void ScrollIntoView();
  void SetVariable(const std::wstring& value);
  std::wstring Variable() const;
  // The caption to show: the one with the accelerator, else the input's own.
  const std::wstring& Shown() const { return FShown.empty() ? FInfo.Caption : FShown; }
  TBasePage& FPage;
  TimControlInfo FInfo;
  std::wstring FShown;
};

// The control for the input's type; an unknown type raises "Unknown control type "<type>"".
std::unique_ptr<TItemControl> MakeItemControl(TBasePage& page, const TimControlInfo& info);

}  // namespace ferry::wizard

namespace ferry::wizard {
// The system's folder picker with `caption` as title, opened at `folder`; false when cancelled.
bool PickFolder(HWND owner, const std::wstring& caption, std::wstring& folder);
}  // namespace ferry::wizard
