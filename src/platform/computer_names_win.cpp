/*
 * Reads this computer's DNS host name and domain from the system.
 */
#include "platform/computer_names.h"

#include <windows.h>

namespace ferry::platform {

namespace {
std::wstring NameOf(COMPUTER_NAME_FORMAT format) {
  DWORD size = 0;
  // The sizing call reports the length with the terminator, while the filling call sets it
  // without, so resize drops the zero.
  GetComputerNameExW(format, nullptr, &size);
  std::wstring name(size, L'\0');
  if (size == 0 || !GetComputerNameExW(format, name.data(), &size)) return L"";
  name.resize(size);
  return name;
}
}  // namespace

std::wstring ComputerDnsHostName() { return NameOf(ComputerNameDnsHostname); }
std::wstring ComputerDnsDomain() { return NameOf(ComputerNameDnsDomain); }

}  // namespace ferry::platform
