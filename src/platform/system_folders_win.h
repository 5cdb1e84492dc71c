#pragma once
// The system's folders as the kernel and the shell give them, for the platform layer's Windows sources:
// never from the environment, which the user sets. Empty when the system cannot tell.
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace ferry::platform {

std::wstring WindowsFolder();
std::wstring SystemFolder();
std::wstring KnownFolder(REFKNOWNFOLDERID id);

}  // namespace ferry::platform
