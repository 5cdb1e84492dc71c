#pragma once
// The page after a successful run that lists the minor issues the operations reported, one card per
// message in the message's colour; Copy puts all their texts on the clipboard, one a line.
#include <string>

#include "wizard/stage_page.h"

namespace ferry::wizard {

class TWarningsPage : public TStagePage {
 public:
  explicit TWarningsPage(TMainForm& form);
  // Shown only when the player holds a message.
  bool Actual() override;
  const std::wstring& Messages() const { return FMessages; }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void CreateControls() override;

 private:
  std::wstring FMessages;
};

}  // namespace ferry::wizard
