/*
 * Shows the command-line help in a read-only, scrollable edit below the title. CreateControls
 * marks the run finished, hides the instruction and Next, and turns Cancel into a default Ok. It
 * fills the edit from HelpText with the encryption flag, the Help variable and whether both
 * install scopes are offered, and Layout sizes the edit for the DPI.
 */
#include "wizard/help_page.h"

#include "foundation/text.h"
#include "installer/help_text.h"
#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

THelpPage::THelpPage(TMainForm& form) : TBasePage(form, L"THelpPage", L"Installation command line help", L"") {}

void THelpPage::CreateControls() {
  ItlVariables& vars = FForm.Controller().Variables();
  // Nothing is left to lose: closing the window asks no question.
  vars.SetValue(L"Finished", Variant(true));
  HideInstruction();
  HideNext();
  SetCancelText(L"&Ok");
  std::wstring text = HelpText(ToBoolean(vars.GetText(L"EncryptedInstallation", L"False")), vars.GetText(L"Help"),
                              SameText(vars.GetText(L"InstallScopes"), L"Both"));
  FHelp = CreateChild(FHandle, L"EDIT", text,
                      ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_BORDER, {});
  PassDialogKeys(FHelp);
  NameByLabel(FHelp, TitleLabel());
  // Ok closes the page: Enter presses it.
  SendMessageW(Button(c_CancelId), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void THelpPage::Layout() {
  TBasePage::Layout();
  // There is nothing to place until CreateControls has made the edit.
  if (!FHelp) return;
  SetFont(FHelp, FFont.Get());
  RECT r = ScaleRect(20, 80, 500, 215, FDpi);
  MoveWindow(FHelp, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  int margin = Scale(24, FDpi);
  SendMessageW(FHelp, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

}  // namespace ferry::wizard
