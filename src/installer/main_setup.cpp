// The setup program: a thin entry over the controller library, with the wizard window.
#include "installer/entry.h"
#include "platform/library.h"
#include "wizard/wizard.h"

int main() {
  // Before anything loads a library: the program usually starts from a downloads folder, where a library
  // named like a system one may wait to be loaded into this elevated process.
  ferry::platform::RestrictLibrarySearch();
  ferry::wizard::InstallWizard();
  return ferry::SetupMain();
}
