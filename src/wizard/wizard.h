#pragma once
// The wizard window for the controller. The program entry calls InstallWizard before the run; a
// program that does not (the tests of the flows, other platforms) runs every flow without windows.
namespace ferry::wizard {

void InstallWizard();

}  // namespace ferry::wizard
