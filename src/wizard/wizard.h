#pragma once
// The wizard window for the controller. The program entry calls InstallWizard before the run; a
// program that does not (the tests of the flows, other platforms) runs every flow without windows.
namespace ferry::wizard {

void InstallWizard();

// How the pages learn whether a high-contrast theme is on: the system's setting unless replaced. Wine
// always reports none, so the tests and the screenshots put a stand-in here to see the pages in it.
void SetHighContrastQuery(bool (*query)());

}  // namespace ferry::wizard
