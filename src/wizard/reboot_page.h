#pragma once
// The pages that offer a restart of the computer: the reboot page, when the run must go on after a
// restart (the continuation is registered before it shows), and the finish page of an installation that
// recommends one. Each holds two cards; the first reboots now, the second leaves the restart to the user.
#include <memory>
#include <string>

#include "wizard/stage_page.h"

namespace ferry::wizard {

struct TRebootKind {
  const wchar_t* ClassName;
  const wchar_t* Title;
  const wchar_t* Instruction;
  const wchar_t* RebootText;
  const wchar_t* LaterTitle;
  const wchar_t* LaterText;
  bool Finish;  // the finish page's look: no banner, the icon beside the title, Finish closes the wizard
};

class TRebootPage : public TStagePage {
 public:
  TRebootPage(TMainForm& form, const TRebootKind& kind);
  void Layout() override;
  // Reboots when the Reboot card was chosen, then ends the run.
  void Next() override;

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void CreateControls() override;
  void Paint(HDC dc) override;

 private:
  TRebootKind FKind;
  std::unique_ptr<TImage> FIcon;
};

// The reboot page of a class name; null when the name is none of them.
const TRebootKind* FindRebootKind(const std::wstring& className);

}  // namespace ferry::wizard
