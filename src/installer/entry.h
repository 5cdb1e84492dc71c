#pragma once

namespace ferry {

// Program entry of the setup: checks the Windows version, creates the controller and runs it.
// Ends the process itself; returns only when the system is too old.
int SetupMain();

}  // namespace ferry
