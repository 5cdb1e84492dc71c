#pragma once
// Guard against a second running copy of the program.
#include <string>

namespace ferry::platform {

// True when this is the only running instance for `AppName`: the named mutex `AppName` + "RunOnceMutex" is
// created or opened and taken without waiting. When taken it stays held until the process ends.
bool CheckSingleInstance(const std::wstring& AppName);

}  // namespace ferry::platform
