#pragma once
// The DNS names of this computer. Empty when the system cannot tell.
#include <string>

namespace ferry::platform {

std::wstring ComputerDnsHostName();
std::wstring ComputerDnsDomain();

}  // namespace ferry::platform
