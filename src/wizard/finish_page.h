#pragma once
// The pages that end a run (and the welcome page, which shares their look): the picture "LeftBanner" at
// the left, the title and instruction beside it, and one button that closes the wizard.
#include <memory>
#include <string>

#include "wizard/base_page.h"

namespace ferry::wizard {

struct TFinishKind {
  const wchar_t* ClassName;
  const wchar_t* Title;
  const wchar_t* Instruction;
  bool Welcome;  // Next goes on; Cancel asks to close
};

class TFinishPage : public TBasePage {
 public:
  TFinishPage(TMainForm& form, const TFinishKind& kind);
  void Layout() override;

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void CreateControls() override;
  void Paint(HDC dc) override;

 private:
  TFinishKind FKind;
  std::unique_ptr<TImage> FLeftBanner;
};

// The finish (or welcome) page of a class name the flows use; null when the name is none of them.
const TFinishKind* FindFinishKind(const std::wstring& className);

}  // namespace ferry::wizard
