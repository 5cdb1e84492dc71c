#pragma once
// The pages shown while the player works: the operation being played and a bar that moves with the bytes
// written. The page only reads the player's state on its timer; the player runs on its own.
#include <string>

#include "wizard/base_page.h"

namespace ferry::wizard {

// The filled bar's control: its width tells how far the player is (the UI tests read it).
constexpr int c_ProgressBarId = 200;

struct TProgressKind {
  const wchar_t* ClassName;
  const wchar_t* Title;
  const wchar_t* Icon;
  bool Rollback;     // its own instruction
  bool CanCancel;    // uninstalling and rolling back run to their end
};

class TProgressPage : public TBasePage {
 public:
  TProgressPage(TMainForm& form, const TProgressKind& kind);
  ~TProgressPage() override;
  // The fraction of the bar filled, 0..1.
  void SetPosition(double fraction);
  void Layout() override;

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void CreateControls() override;

 private:
  void OnTimer();
  TProgressKind FKind;
  HWND FMeter = nullptr, FFileName = nullptr, FFrame = nullptr, FInner = nullptr, FBar = nullptr;
  HBRUSH FFrameBrush = nullptr, FBarBrush = nullptr;
  double FFraction = 0;
};

// The kind of progress page of a class name the flows use; null when the name is not a progress page.
const TProgressKind* FindProgressKind(const std::wstring& className);

}  // namespace ferry::wizard
