// The setup program: a thin entry over the controller library, with the wizard window.
#include "installer/entry.h"
#include "wizard/wizard.h"

int main() {
  ferry::wizard::InstallWizard();
  return ferry::SetupMain();
}
