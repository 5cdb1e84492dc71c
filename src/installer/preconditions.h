#pragma once
// What must hold before anything is installed or removed: the product's programs are not running, the
// software it requires is there, no newer or incompatible version is installed, no other setup runs, and
// a patch finds the product it patches. The preconditions page shows the first that fails; a silent run
// waits a little for it to clear and otherwise ends with its caption as the error.
#include <string>

#include "installer/pages.h"

namespace ferry {

class TInstaller;

// The page's card: what failed, what to do about it, and whether clicking it fixes it.
struct TPreconditionCard {
  std::wstring Caption;
  std::wstring Description;
  bool Enabled = false;
};

// The name under which every setup program holds its single-instance object.
inline constexpr wchar_t c_SingleInstanceName[] = L"77152B23-38B2-464F-8518-416C4B20ED2E";

class TPreconditions {
 public:
  explicit TPreconditions(TInstaller& installer) : FInstaller(installer) {}
  // Runs the checks in order and fills the card from the first that fails (an empty card when none
  // does); true when all hold.
  bool Check(TPreconditionCard& card);
  // The executable of the first running program among the product's key file and its processes; empty
  // when none runs.
  std::wstring LockedProcess();
  // True when every required application is installed (in the required version); else `name` is the
  // missing one's.
  bool CheckRequiredSoftware(std::wstring& name);
  // The program `LockedProcess` found at the last check.
  const std::wstring& Locked() const { return FLockedProcess; }

 private:
  TInstaller& FInstaller;
  std::wstring FLockedProcess;
};

class TPreconditionsPage : public TBasePage {
 public:
  explicit TPreconditionsPage(TInstaller& installer)
      : TBasePage(L"TPreconditionsPage"), FChecks(installer) {}
  // Shown only while a condition fails. The checks are repeated every 100 ms for up to 5 s; in silent
  // mode a condition still failing then is the run's error.
  bool Actual() override;
  // The wizard's page is opened by WaitFor.
  void Next() override {}
  // The wizard's card holds the run until every condition holds or the user cancels (a cancellation);
  // without a wizard the run ends with the card's caption.
  TtlDirection WaitFor() override;
  const TPreconditionCard& Card() const { return FCard; }

 private:
  TPreconditions FChecks;
  TPreconditionCard FCard;
};

}  // namespace ferry
