#pragma once
// Text conversions through the system's ANSI code page.
namespace ferry::platform {

// Makes the system's ANSI code page the one 8-bit texts are converted with. Called once at start-up.
void InstallCodePage();

}  // namespace ferry::platform
