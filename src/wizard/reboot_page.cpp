/*
 * Builds the two reboot pages from a table of kinds and acts on the user's choice. CreateControls
 * clears the Reboot variable and adds two cards through the stage page; only the first card is
 * bound to that variable. The finish kind also marks the run as finished, loads its own icon and
 * turns Cancel into a default Finish button, while Layout and Paint give it a look without a
 * banner. Next reads the choice, starts a restart when it was chosen, stops the player and hands
 * over to finalization.
 */
#include "wizard/reboot_page.h"

#include "engine/player.h"
#include "foundation/catalog.h"
#include "foundation/text.h"
#include "foundation/variant.h"
#include "installer/installer.h"
#include "platform/process.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// The strip at the bottom that Paint leaves to the base page's painting, in design pixels.
constexpr int c_FooterHeight = 44;

// FindRebootKind looks these up by class name; only the second kind has Finish set.
constexpr TRebootKind c_Kinds[] = {
    {L"TRebootPage", N_(L"Rebooting"), N_(L"A reboot is required to continue the installation of $(Product)."),
     N_(L"Reboot and continue the installation."), N_(L"Postpone"),
     N_(L"Close the installation program and reboot the computer manually."), false},
    {L"TRebootFinishPage", N_(L"Installation is complete"),
     N_(L"We recommend that you reboot your computer before start using of $(Product)$(Suffix)."), N_(L"Reboot the computer."),
     N_(L"Don't reboot"), N_(L"I will reboot the computer manually later."), true},
};

// Builds a selection card of the given dialog type with a translated caption and description.
TimControlInfo Card(const wchar_t* id, const wchar_t* caption, const wchar_t* description, TtlDialogType type) {
  TimControlInfo info;
  info.ID = id, info.DataType = L"Select", info.Caption = Tr(caption), info.Description = Tr(description);
  info.DialogType = type;
  return info;
}
}  // namespace

const TRebootKind* FindRebootKind(const std::wstring& className) {
  for (const auto& kind : c_Kinds)
    if (className == kind.ClassName) return &kind;
  return nullptr;
}

TRebootPage::TRebootPage(TMainForm& form, const TRebootKind& kind)
    : TStagePage(form, kind.ClassName, kind.Title, kind.Finish ? L"" : L"RebootIcon",
                 kind.Finish ? TDesignRect{20, 98, 512, 210} : TDesignRect{20, 149, 500, 148}, false),
      FKind(kind) {}

void TRebootPage::CreateControls() {
  TStagePage::CreateControls();
  ItlVariables& vars = FForm.Controller().Variables();
  if (FKind.Finish) {
    // From here on, closing the window asks nothing: the installation is done.
    vars.SetValue(L"Finished", Variant(true));
    FIcon = FForm.LoadImage(L"RebootIcon");
    SetCancelText(L"&Finish");
    // Makes Finish the default button, so that Enter presses it.
    SendMessageW(Button(c_CancelId), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
  // Reboot starts false each time the page is built, so only choosing the Reboot card leads to a
  // restart.
  vars.SetValue(L"Reboot", Variant(false));
  SetInstruction(FKind.Instruction);
  // The Reboot card is bound to the Reboot variable. It is shown as information on the finish page
  // and as a warning on the continuation page.
  CreateControl(Card(L"Reboot", N_(L"Reboot"), FKind.RebootText,
                     FKind.Finish ? TtlDialogType::dtInfo : TtlDialogType::dtWarning));
  // The second card has an empty id, so choosing it leaves Reboot false.
  CreateControl(Card(L"", FKind.LaterTitle, FKind.LaterText, TtlDialogType::dtInfo));
}

void TRebootPage::Layout() {
  TStagePage::Layout();
  if (!FKind.Finish) return;
  // No banner on this page: the title and the instruction stand beside the icon at the top.
  RECT title = ScaleRect(96, 14, 424, 24, FDpi), text = ScaleRect(96, 40, 424, 52, FDpi);
  MoveWindow(TitleLabel(), title.left, title.top, title.right - title.left, title.bottom - title.top, TRUE);
  MoveWindow(InstructionLabel(), text.left, text.top, text.right - text.left, text.bottom - text.top, TRUE);
}

void TRebootPage::Paint(HDC dc) {
  TStagePage::Paint(dc);
  if (!FKind.Finish) return;
  RECT client;
  GetClientRect(FHandle, &client);
  // Fills everything above the footer with the page colour, covering where a banner would be, and
  // then draws the icon on top of it.
  FillSolid(dc, {0, 0, client.right, client.bottom - Scale(c_FooterHeight, FDpi)}, PageColor());
  if (FIcon) FIcon->Draw(dc, ScaleRect(20, 14, 64, 64, FDpi));
}

void TRebootPage::Next() {
  // The base Next checks the cards first, so the choice is stored before it is read below.
  TStagePage::Next();
  TInstaller& controller = FForm.Controller();
  auto player = controller.Player();
  // When a player exists, its Reboot feature decides; otherwise the variable the card set decides.
  bool reboot = player ? player->IsFeatureOn(L"Reboot") : ToBoolean(controller.Variables().GetText(L"Reboot"));
  if (reboot) {
    FForm.Log(L"The computer is restarted.");
    // Asks for a restart with no delay (/t 0).
    platform::Exec(L"shutdown.exe", L"/r /t 0", false, false, false);
  }
  // The run ends here; after the restart the registered continuation goes on with it.
  if (player) player->Stop();
  FForm.StartFinalization();
}

bool TRebootPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Returning false lets the message go on to its normal handling once the focus is set.
  if (message == WM_SHOWWINDOW && wParam && ItemCount() > 0) {
    // The first card carries the focus, so that Enter or Space chooses it.
    ItemControl(0).Focus();
    return false;
  }
  // Finish (in the Cancel button's place) and Enter accept the page without a reboot.
  if (FKind.Finish && message == WM_COMMAND && (LOWORD(wParam) == c_CancelId || LOWORD(wParam) == c_NextId)) {
    Accept();
    result = 0;
    return true;
  }
  return TStagePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
