/*
 * Builds the closing pages and the welcome page from a table of kinds. FindFinishKind picks the
 * kind by class name. CreateControls sets the instruction and, except on the welcome page, marks
 * the run finished and turns Cancel into a default Finish button. Layout moves the title and
 * instruction to the right of the left banner, and Paint draws the white area, the banner and the
 * dividing line over the base painting. Message answers Forward on Finish or Enter.
 */
#include "wizard/finish_page.h"

#include "foundation/catalog.h"
#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_LeftBannerWidth = 161, c_FooterHeight = 44;

// Titles and instructions carry $(Name) references that the base page expands when it creates its
// window.
constexpr TFinishKind c_Kinds[] = {
    {L"TUnInstallFinishPage", N_(L"Uninstall is complete"),
     N_(L"The installation program has finished uninstalling $(Product)$(Suffix)."), false},
    {L"TInstallFinishPage", N_(L"$(Patching_Str) is complete"),
     N_(L"The installation program has finished installing $(Product)$(Suffix)."), false},
    {L"TUpgradeFinishPage", N_(L"Upgrade and modify is complete"),
     N_(L"The installation program has finished upgrading $(Product)."), false},
    {L"TRepairFinishPage", N_(L"Repair and modify is completed"),
     N_(L"The installation program has finished repairing or modifying $(Product)$(Suffix)."), false},
    {L"TFinishCleanUpPage", N_(L"Cleanup is complete"),
     N_(L"Installation registration and main program directory of $(Product) in default location were removed."), false},
    {L"TWelcomePage", N_(L"Welcome"), N_(L"You are about to install $(Product) $(Major).$(Minor)$(Suffix) on your computer."),
     true},
};
}  // namespace

// Compares class names exactly, case included; the pointer returned points into the static table,
// so it stays valid for the program's life.
const TFinishKind* FindFinishKind(const std::wstring& className) {
  for (const auto& kind : c_Kinds)
    if (className == kind.ClassName) return &kind;
  return nullptr;
}

TFinishPage::TFinishPage(TMainForm& form, const TFinishKind& kind)
    : TBasePage(form, kind.ClassName, kind.Title, L""), FKind(kind) {}

void TFinishPage::CreateControls() {
  FLeftBanner = FForm.LoadImage(L"LeftBanner");
  SetInstruction(FKind.Instruction);
  // The welcome page keeps Next and the ordinary Cancel, which asks before closing.
  if (FKind.Welcome) return;
  // From here on, closing the window asks nothing: the work is done.
  FForm.Controller().Variables().SetValue(L"Finished", Variant(true));
  HideNext();
  SetWindowTextW(Button(c_CancelId), Tr(L"&Finish").c_str());
  SendMessageW(Button(c_CancelId), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void TFinishPage::Layout() {
  TBasePage::Layout();
  RECT title = ScaleRect(183, 14, 345, 24, FDpi), text = ScaleRect(183, 45, 345, 36, FDpi);
  MoveWindow(TitleLabel(), title.left, title.top, title.right - title.left, title.bottom - title.top, TRUE);
  MoveWindow(InstructionLabel(), text.left, text.top, text.right - text.left, text.bottom - text.top, TRUE);
}

void TFinishPage::Paint(HDC dc) {
  TBasePage::Paint(dc);
  RECT client;
  GetClientRect(FHandle, &client);
  // The banner takes the columns before banner - 1, the line takes column banner - 1, and the
  // white area to its right is left as filled above.
  int footer = client.bottom - Scale(c_FooterHeight, FDpi), banner = Scale(c_LeftBannerWidth, FDpi);
  // This page has no top banner: the white area reaches up to the window's top.
  FillSolid(dc, {0, 0, client.right, footer}, PageColor());
  if (FLeftBanner) FLeftBanner->Draw(dc, {0, 0, banner - 1, footer});
  else FillSolid(dc, {0, 0, banner - 1, footer}, FooterColor());
  FillSolid(dc, {banner - 1, 0, banner, footer}, LineColor());
}

bool TFinishPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The title sits on the white area rather than in a header, so it is drawn in window text on the
  // page colour.
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == TitleLabel()) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, PageColor());
    result = reinterpret_cast<LRESULT>(PageBrush());
    return true;
  }
  // Finish (the Cancel button's place) and Enter accept the page: the run ends without a question.
  if (!FKind.Welcome && message == WM_COMMAND && (LOWORD(wParam) == c_CancelId || LOWORD(wParam) == c_NextId)) {
    Answer(TtlDirection::tldForward);
    result = 0;
    return true;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
