/*
 * Fills the page with one message control per player message and keeps their texts joined in
 * FMessages, which the Back button, relabelled Copy, puts on the clipboard; Cancel stops the
 * player and closes the page.
 */
#include "wizard/warnings_page.h"

#include "engine/player.h"
#include "foundation/catalog.h"
#include "installer/installer.h"
#include "wizard/clipboard.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

TWarningsPage::TWarningsPage(TMainForm& form)
    : TStagePage(form, L"TWarningsPage", L"The following minor issues have occurred", L"InfoIcon",
                 {20, 149, 500, 159}, true) {}

// True only when a player exists and holds at least one message.
bool TWarningsPage::Actual() {
  auto player = FForm.Controller().Player();
  return player && !player->GetMessages().empty();
}

void TWarningsPage::CreateControls() {
  TStagePage::CreateControls();
  SetInstruction(L"Please pay attention to the issues listed below and try to fix them manually if necessary.");
  ShowBack(true);
  SetWindowTextW(Button(c_BackId), Tr(L"Copy").c_str());
  auto player = FForm.Controller().Player();
  if (!player) return;
  for (const TMessage& message : player->GetMessages()) {
    // A break is added only between texts that lack one: "a" then "b" gives "a\r\nb", but "a\n"
    // then "b" gives "a\nb".
    if (!FMessages.empty() && !FMessages.ends_with(L"\r\n") && !FMessages.ends_with(L"\n")) FMessages += L"\r\n";
    FMessages += message.Text;
    TimControlInfo info;
    info.DataType = L"Message";
    info.Description = message.Text;
    info.DialogType = message.MessageType;
    CreateControl(info);
  }
}

bool TWarningsPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A nonzero lParam means the command came from the button's window, not from a menu or an
  // accelerator.
  if (message == WM_COMMAND && lParam != 0 && LOWORD(wParam) == c_BackId) {
    CopyToClipboard(FHandle, FMessages);
    result = 0;
    return true;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == c_CancelId) {
    // The run is over: stopping the player only makes sure nothing goes on, then the window may close.
    if (auto player = FForm.Controller().Player()) player->Stop();
    Cancel();
    result = 0;
    return true;
  }
  return TStagePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
