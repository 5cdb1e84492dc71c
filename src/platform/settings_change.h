#pragma once
// Telling running programs that system settings changed. Plain C++ declarations; Win32 stays in the
// sources.
namespace ferry::platform {

// Announces a change of the environment variables to every top-level window, so that a shell started
// afterwards sees them. A window that does not answer within a few seconds is not waited for.
void BroadcastEnvironmentChange();

}  // namespace ferry::platform
