#include "wizard/password_page.h"

#include "foundation/variant.h"
#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_PasswordId = 500;
}

TPasswordPage::TPasswordPage(TMainForm& form)
    : TBasePage(form, L"TPasswordPage", L"Encrypted installation", L"PasswordIcon") {}

void TPasswordPage::CreateControls() {
  SetInstruction(L"Enter password:");
  FPassword = CreateChild(FHandle, L"EDIT", L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, {}, c_PasswordId,
                          WS_EX_CLIENTEDGE);
  SendMessageW(FPassword, EM_SETPASSWORDCHAR, L'*', 0);
  NameByLabel(FPassword, InstructionLabel());
  // An empty password cannot open a package: Next waits for one.
  EnableWindow(Button(c_NextId), FALSE);
}

void TPasswordPage::Next() {
  std::wstring password = WindowText(FPassword);
  TInstaller& controller = FForm.Controller();
  // Masked before anything can write it: a wrong password is as secret as the right one.
  controller.HideInLog(password);
  controller.Variables().SetValue(L"SetupPassword", Variant(password));
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
}

void TPasswordPage::Layout() {
  TBasePage::Layout();
  if (!FPassword) return;
  SetFont(FPassword, FFont.Get());
  RECT r = ScaleRect(20, 175, 500, 21, FDpi);
  MoveWindow(FPassword, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

bool TPasswordPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && LOWORD(wParam) == c_PasswordId && HIWORD(wParam) == EN_CHANGE) {
    EnableWindow(Button(c_NextId), GetWindowTextLengthW(FPassword) > 0);
    result = 0;
    return true;
  }
  // The edit has the focus when the page appears, so that the password can be typed at once.
  if (message == WM_SHOWWINDOW && wParam && FPassword) PostMessageW(FHandle, WM_APP, 0, 0);
  if (message == WM_APP && FPassword) {
    SetFocus(FPassword);
    result = 0;
    return true;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
