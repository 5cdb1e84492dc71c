/*
 * Holds one wizard for the process; Wizard answers null until InstallWizard gives one.
 */
#include "installer/wizard_host.h"

namespace ferry {

namespace {
std::shared_ptr<IWizard> g_wizard;
}

void InstallWizard(std::shared_ptr<IWizard> wizard) { g_wizard = std::move(wizard); }

IWizard* Wizard() { return g_wizard.get(); }

}  // namespace ferry
