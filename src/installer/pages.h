#pragma once
// The wizard pages the flows name. A page that is not `Actual` is passed over as if the user went
// forward; in silent mode none is, so every flow runs unchanged without windows.
#include <string>

#include "engine/controller.h"
#include "foundation/threads.h"
#include "installer/interfaces.h"
#include "installer/wizard_host.h"

namespace ferry {

class TBasePage {
 public:
  explicit TBasePage(std::wstring name) : FName(std::move(name)) {}
  virtual ~TBasePage() = default;
  const std::wstring& Name() const { return FName; }
  virtual bool Actual() { return !IsSilent(); }
  // Shows the page (not waiting); the wizard makes the page of this class when it has one.
  virtual void Next() {
    FShown = false;
    if (IWizard* wizard = Wizard()) ExecInMainThread([&] { FShown = wizard->OpenPage(FName); });
  }
  // Waits for the user's choice on the page.
  virtual TtlDirection WaitFor() {
    return FShown && Wizard() ? Wizard()->WaitForPage() : TtlDirection::tldForward;
  }
  // Shows the page and waits; a page that is not actual answers forward at once.
  TtlDirection Execute() {
    if (!Actual()) return TtlDirection::tldForward;
    Next();
    return WaitFor();
  }

 private:
  std::wstring FName;
  bool FShown = false;
};

#define FERRY_PAGE(Class) \
  class Class : public TBasePage { \
   public: \
    Class() : TBasePage(L## #Class) {} \
  };
FERRY_PAGE(TWelcomePage)
FERRY_PAGE(TNotesPage)
FERRY_PAGE(TSelectionPage)
FERRY_PAGE(TScopePage)
FERRY_PAGE(TLicensePage)
FERRY_PAGE(TInstallPathPage)
FERRY_PAGE(TPasswordPage)
FERRY_PAGE(TInstallProgressPage)
FERRY_PAGE(TUnInstallPage)
FERRY_PAGE(TRollBackPage)
FERRY_PAGE(TUpgradePage)
FERRY_PAGE(TRepairPage)
FERRY_PAGE(TWarningsPage)
FERRY_PAGE(TInstallFinishPage)
FERRY_PAGE(TRebootFinishPage)
FERRY_PAGE(TUpgradeFinishPage)
FERRY_PAGE(TRepairFinishPage)
FERRY_PAGE(TUnInstallFinishPage)
FERRY_PAGE(TUnknownFilesPage)
FERRY_PAGE(THelpPage)
FERRY_PAGE(TLogsPage)
FERRY_PAGE(TRebootPage)
#undef FERRY_PAGE

}  // namespace ferry
