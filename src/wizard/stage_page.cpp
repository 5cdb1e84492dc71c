/*
 * Lays out a page's input controls in a vertical stack inside a scroll box and keeps them
 * scrolled. The box is a TScrollBox window holding a content window that moves up by the scroll
 * position; the controls are children of that content window. CreateControls must run before
 * CreateControl. CreateControl makes each control, gives it a free accelerator, places it on the
 * content window and runs Layout again. Layout stacks the controls, tells the box their total
 * height, and repeats once if the scroll bar appearing or going changed the width.
 */
#include "wizard/stage_page.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// The default box in design pixels, and the vertical gap between stacked controls.
constexpr int c_BoxLeft = 20, c_BoxTop = 144, c_BoxWidth = 500, c_BoxHeight = 154, c_Gap = 4;
}

// A borderless box with a vertical scroll bar; the controls sit on a content window that moves.
class TStagePage::TScrollBox : public TWindow {
 public:
  explicit TScrollBox(TStagePage& page) : FPage(page) {}
  // A box created without scrolls has no scroll bar and always stays at position zero.
  void Create(HWND parent, bool scrolls) {
    CreateHandle(parent, WS_CHILD | WS_VISIBLE | (scrolls ? WS_VSCROLL : 0) | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                 L"", {});
    FScrolls = scrolls;
    FContent.CreateHandle(FHandle, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, L"", {});
  }
  HWND Content() const { return FContent.Handle(); }
  // Records the content's height and refits the scroll range and the content window to it; Layout
  // calls this after each stacking pass.
  void SetContentHeight(int height) {
    RECT client;
    GetClientRect(FHandle, &client);
    FContentHeight = height;
    if (!FScrolls) {
      ScrollTo(0);
      return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // The bar shows only when the controls do not fit.
    info.fMask = SIF_RANGE | SIF_PAGE;
    // Example: 300 pixels of controls in a client 154 pixels high give a range of 0..299 with a
    // page of 154, so the position can go up to 146.
    info.nMax = std::max(0, height - 1);
    info.nPage = static_cast<UINT>(client.bottom);
    SetScrollInfo(FHandle, SB_VERT, &info, TRUE);
    // The kept position is clamped again, since the content may have shrunk.
    ScrollTo(FPosition);
  }
  void ScrollTo(int position) {
    RECT client;
    GetClientRect(FHandle, &client);
    // Positions are clamped to 0..(content height − client height); content shorter than the box
    // clamps every position to 0.
    FPosition = std::clamp(position, 0, std::max(0, FContentHeight - static_cast<int>(client.bottom)));
    if (FScrolls) {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_POS;
      info.nPos = FPosition;
      SetScrollInfo(FHandle, SB_VERT, &info, TRUE);
    }
    // The content window moves up by the position and is at least as tall as the box, so its
    // background fills the box even when there are few controls.
    MoveWindow(FContent.Handle(), 0, -FPosition, client.right, std::max<int>(FContentHeight, client.bottom), TRUE);
  }
  int Position() const { return FPosition; }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_VSCROLL: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(FHandle, SB_VERT, &info);
        // A line is 24 design pixels at the page's DPI; a page is the visible height the bar was
        // given.
        int line = Scale(24, FPage.Dpi()), page = static_cast<int>(info.nPage);
        int target = FPosition;
        switch (LOWORD(wParam)) {
          case SB_LINEUP: target -= line; break;
          case SB_LINEDOWN: target += line; break;
          case SB_PAGEUP: target -= page; break;
          case SB_PAGEDOWN: target += page; break;
          case SB_THUMBTRACK:
          // nTrackPos gives the thumb's position during and at the end of a drag; SIF_ALL above
          // asked for it.
          case SB_THUMBPOSITION: target = info.nTrackPos; break;
          case SB_TOP: target = 0; break;
          // This is past the end; ScrollTo clamps it to the last position.
          case SB_BOTTOM: target = FContentHeight; break;
        }
        ScrollTo(target);
        result = 0;
        return true;
      }
      case WM_MOUSEWHEEL:
        // Wheel messages of the controls come up through their parents to here.
        FPage.MouseWheel(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1);
        result = 0;
        return true;
      case WM_ERASEBKGND:
        result = EraseWith(FHandle, wParam, PageColor());
        return true;
    }
    return false;
  }

 private:
  class TContent : public TWindow {
   protected:
    bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
      if (message != WM_ERASEBKGND) return false;
      result = EraseWith(FHandle, wParam, PageColor());
      return true;
    }
  };
  TStagePage& FPage;
  TContent FContent;
  int FContentHeight = 0, FPosition = 0;
  bool FScrolls = true;
};

// The features page, with the default box and a scroll bar.
TStagePage::TStagePage(TMainForm& form)
    : TStagePage(form, L"TStagePage", L"Choose the optional features", L"FeatureIcon",
                 {c_BoxLeft, c_BoxTop, c_BoxWidth, c_BoxHeight}, true) {}

TStagePage::TStagePage(TMainForm& form, std::wstring className, std::wstring title, std::wstring icon,
                       TDesignRect box, bool scrolls)
    : TBasePage(form, std::move(className), std::move(title), std::move(icon)), FBoxRect(box), FScrolls(scrolls) {}

HWND TStagePage::Box() const { return FBox ? FBox->Handle() : nullptr; }

TStagePage::~TStagePage() {
  // The controls' windows live on the box's content window: they go first.
  FItems.clear();
  FBox.reset();
}

void TStagePage::CreateControls() {
  // CreateControl uses the box without checking it, so the box must exist first; Layout returns
  // early until then.
  FBox = std::make_unique<TScrollBox>(*this);
  FBox->Create(FHandle, FScrolls);
}

void TStagePage::CreateControl(const TimControlInfo& info) {
  std::unique_ptr<TItemControl> item = MakeItemControl(*this, info);
  // Accelerators in the order of the controls: a letter taken already goes to the next free one.
  if (item->TakesInput() && !Trim(info.Caption).empty()) {
    // Collects the accelerators already on the page, for WithAccelerator to avoid.
    std::wstring used = UsedAccelerators(FHandle);
    item->SetShownCaption(WithAccelerator(info.Caption, used));
  }
  item->Create(FBox->Content());
  FItems.push_back(std::move(item));
  // Every added control runs the whole layout again, so the stack and the scroll range are up to
  // date after each call.
  Layout();
  ControlsAdded();
}

void TStagePage::Layout() {
  TBasePage::Layout();
  if (!FBox) return;
  RECT box = ScaleRect(FBoxRect.Left, FBoxRect.Top, FBoxRect.Width, FBoxRect.Height, FDpi);
  MoveWindow(FBox->Handle(), box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
  // The bar coming or going changes the width the controls have: then they are laid out once more.
  for (int pass = 0; pass < 2; ++pass) {
    RECT client;
    GetClientRect(FBox->Handle(), &client);
    int top = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
      // Each control's Layout places it at this top and width and returns the height it took.
      if (i > 0) top += Scale(c_Gap, FDpi);
      top += FItems[i]->Layout(top, client.right);
    }
    FBox->SetContentHeight(top);
    RECT after;
    GetClientRect(FBox->Handle(), &after);
    // If the width did not change, the controls' heights still hold and the second pass is
    // skipped.
    if (after.right == client.right) break;
  }
}

void TStagePage::Next() {
  for (auto& item : FItems) item->Check();
}

void TStagePage::MouseWheel(int direction) {
  // With fewer than two controls there is no spacing to step by, so the wheel does nothing.
  if (FItems.size() < 2) return;
  RECT first, second;
  GetWindowRect(FItems[0]->Handle(), &first);
  GetWindowRect(FItems[1]->Handle(), &second);
  // One notch moves by the distance between the first two controls' tops: controls 56 pixels high
  // with a 4-pixel gap move 60 pixels per notch.
  FBox->ScrollTo(FBox->Position() + direction * static_cast<int>(second.top - first.top));
}

void TStagePage::ScrollIntoView(HWND control) {
  RECT item, box;
  GetWindowRect(control, &item);
  GetWindowRect(FBox->Handle(), &box);
  // A control above the box scrolls up by its overhang; one below scrolls down just enough to show
  // its bottom edge.
  if (item.top < box.top) FBox->ScrollTo(FBox->Position() - static_cast<int>(box.top - item.top));
  else if (item.bottom > box.bottom) FBox->ScrollTo(FBox->Position() + static_cast<int>(item.bottom - box.bottom));
}

}  // namespace ferry::wizard
