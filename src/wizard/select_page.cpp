#include "wizard/select_page.h"

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/variant.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_PlaceLeft = 20, c_PlaceTop = 149, c_PlaceWidth = 500, c_PlaceHeight = 148, c_Gap = 4;

// A previous run that did not finish leaves the product half installed: the page says so.
bool Unfinished(TMainForm& form) {
  auto player = form.Controller().Player();
  return player && (player->IsFeatureOn(L"UpdateAfterReboot") || player->IsFeatureOn(L"NeedRepair"));
}
}  // namespace

// The white panel that holds the cards.
class TCardsPage::TButtonPlace : public TWindow {
 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message != WM_ERASEBKGND) return false;
    result = EraseWith(FHandle, wParam, PageColor());
    return true;
  }
};

TCardsPage::~TCardsPage() {
  // The cards' windows live on the place: they go first.
  FCards.clear();
  FPlace.reset();
}

TItemControl* TCardsPage::Card(const std::wstring& id, const std::wstring& caption, const std::wstring& description) {
  if (!FPlace) {
    FPlace = std::make_unique<TButtonPlace>();
    FPlace->CreateHandle(FHandle, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, L"", {});
  }
  TimControlInfo info;
  info.ID = id;
  info.DataType = L"Select";
  info.Caption = caption;
  info.Description = description;
  info.DialogType = TtlDialogType::dtInfo;
  std::unique_ptr<TItemControl> control = MakeItemControl(*this, info);
  std::wstring used = UsedAccelerators(FHandle);
  control->SetShownCaption(WithAccelerator(caption, used));
  control->Create(FPlace->Handle());
  FCards.push_back(std::move(control));
  return FCards.back().get();
}

void TCardsPage::Layout() {
  TBasePage::Layout();
  if (!FPlace) return;
  RECT place = ScaleRect(c_PlaceLeft, c_PlaceTop, c_PlaceWidth, c_PlaceHeight, FDpi);
  MoveWindow(FPlace->Handle(), place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
  int top = 0;
  for (size_t i = 0; i < FCards.size(); ++i) {
    if (i > 0) top += Scale(c_Gap, FDpi);
    top += FCards[i]->Layout(top, place.right - place.left);
  }
}

bool TCardsPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The card that is chosen by default takes the keyboard focus when the page appears.
  if (message == WM_SHOWWINDOW && wParam && FButton) PostMessageW(FHandle, WM_APP, 0, 0);
  if (message == WM_APP && FButton) {
    FButton->Focus();
    result = 0;
    return true;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

TSelectPage::TSelectPage(TMainForm& form)
    : TCardsPage(form, L"TSelectPage", L"Upgrade, repair or uninstall $(Title) $(InstallInfo.Version)$(Suffix).",
                Unfinished(form) ? L"WarningIcon" : L"SelectIcon") {}

bool TSelectPage::Actual() { return FForm.Controller().InstalledInfo().HasID(); }

void TSelectPage::CreateControls() {
  TInstaller& controller = FForm.Controller();
  TSetupInfo installed = controller.InstalledInfo();
  std::wstring instruction = Tr(L"Please select one of the actions below:");
  if (Unfinished(FForm))
    instruction = Format(Tr(L"%s has not been installed successfully. We recommend repairing or uninstalling it."),
                         {installed.Title()}) +
                  L"\r\n\r\n" + instruction;
  SetInstruction(instruction);
  auto card = [&](const std::wstring& id, const std::wstring& caption, const std::wstring& description) {
    return Card(id, caption, description);
  };
  if (!IsUnInstall()) {
    // Only the same version is repaired; an older one and a newer one (let through on request) are replaced.
    bool newer = controller.Current().FileDesc.CompareVersion(installed.FileDesc, false) > 0;
    bool repair = !newer && installed.Compatible == TCompatible::cmSame;
    FButton = repair ? card(L"", Tr(L"Repair and modify"), Tr(L"Reinstall all product features installed by a previous setup."))
                     : card(L"", Tr(L"Upgrade and modify"), Tr(L"Replace the installed version of the product with a new one."));
  }
  // Cleared here, so that only a click on the card below chooses the uninstallation.
  controller.Variables().SetValue(L"UnInstall", Variant(false));
  TItemControl* remove = card(L"UnInstall", Tr(L"Uninstall"), Tr(L"Remove all installed product features."));
  if (!FButton) FButton = remove;
}

TScopePage::TScopePage(TMainForm& form)
    : TCardsPage(form, L"TScopePage", L"Choose for whom to install $(Title).", L"SelectIcon") {}

bool TScopePage::Actual() { return !IsSilent() && FForm.Controller().ScopeChoiceOpen(); }

void TScopePage::CreateControls() {
  TInstaller& controller = FForm.Controller();
  SetInstruction(L"Please select one of the options below:");
  // Cleared here, so that only a click on the first card chooses the installation for the user alone.
  controller.Variables().SetValue(L"InstallForMe", Variant(false));
  TItemControl* me = Card(L"InstallForMe", Tr(L"Install for me only"),
                          Tr(L"Install into your own profile. Only you can use the product; no administrator rights "
                             L"are needed."));
  TItemControl* all = Card(L"", Tr(L"Install for all users (requires administrator rights)"),
                           Tr(L"Install for everyone who uses this computer."));
  FButton = controller.Scope().PerUser() ? me : all;
}

}  // namespace ferry::wizard
