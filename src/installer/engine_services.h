#pragma once
// Prepares the scenario engine for this process: the operation kinds and the platform's file services
// behind property paths.

namespace ferry {

// Once, when the program starts.
void StartEngine();
// The service manager and the firewall behind their operations; part of StartEngine.
void InstallSystemServices();

}  // namespace ferry
