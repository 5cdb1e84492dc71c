/*
 * Reuses the agreement page for notes, read from `NotesText` and typed by `NotesType`. The check
 * box is hidden, Next is enabled, and the text moves down into the space the box leaves.
 */
#include "wizard/notes_page.h"

#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_HeaderHeight = 58, c_FooterHeight = 44, c_Height = 359;
}

TNotesPage::TNotesPage(TMainForm& form) : TLicensePage(form, L"TNotesPage", L"$(InstallNotes)") {}

std::wstring TNotesPage::GetContent() { return FForm.Controller().Variables().GetText(L"NotesText"); }

void TNotesPage::CreateControls() {
  // The base class loads the content typed by "LicenseType" and disables Next; both are undone
  // below.
  TLicensePage::CreateControls();
  ShowWindow(FAccept, SW_HIDE);
  EnableWindow(Button(c_NextId), TRUE);
  LoadText(L"NotesType");
}

void TNotesPage::Layout() {
  TLicensePage::Layout();
  if (!FText) return;
  // Without the check box the text takes its place: 216 high, 20 above the footer.
  constexpr int top = c_Height - c_FooterHeight - 20 - 216;
  // 359 - 44 - 20 - 216 = 79, which is below the 58-high header, as this assertion checks.
  static_assert(top >= c_HeaderHeight, "the notes fit under the header");
  RECT text = ScaleRect(20, top, 500, 216, FDpi);
  MoveWindow(FText, text.left, text.top, text.right - text.left, text.bottom - text.top, TRUE);
}

}  // namespace ferry::wizard
