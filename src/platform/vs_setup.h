#pragma once
// The Visual Studio installations that the setup configuration of Visual Studio 2017 and later knows.
#include <string>
#include <utility>
#include <vector>

namespace ferry::platform {

// (version text, installation folder) of each instance; fails when the configuration is not available.
std::vector<std::pair<std::wstring, std::wstring>> VisualStudioInstances();

}  // namespace ferry::platform
