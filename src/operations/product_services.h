#pragma once
// What the product registration operations need from the installer controller: the installed
// products, this package's own product, the removal of an older product and the bytes of the running
// setup program. The controller installs its own services at start; until then the defaults below
// answer from the registry's installed-programs list, the variables and the program file.
#include <memory>
#include <string>

#include "foundation/stream.h"
#include "foundation/variables.h"
#include "platform/file_version.h"

namespace ferry {

// An installed product as the installed-programs list describes it.
struct TInstalledProduct {
  bool Exists = false;
  TtlFileDesc FileDesc;
  std::wstring Path;       // its folder, without a trailing backslash
  std::wstring Installer;  // its stored setup program
};

enum class TComputerName { cnDnsHost, cnDnsDomain, cnPhysicalFullyQualified };

class IimProductServices {
 public:
  virtual ~IimProductServices() = default;
  // The product registered under this ID (trimmed); `Exists` false when none is.
  virtual TInstalledProduct GetInstalledInfo(const std::wstring& productId);
  // The version of this package's product; the default takes the variables Major, Minor and Build.
  virtual TtlFileDesc Current(ItlVariables& vars);
  // Whether the product installed now is an older one that this package replaces.
  virtual bool InstalledIsLegacy() { return false; }
  virtual void UnInstallIncompatibles() {}
  // The running setup program; the default opens the program file.
  virtual ItlStreamPtr SelfStream();
  // The computer's names; the default knows none.
  virtual std::wstring ComputerName(TComputerName kind) { return L""; }
  // One line of the run log; the default writes to the console.
  virtual void Log(const std::wstring& text);
};

std::shared_ptr<IimProductServices> ProductServices();
// An empty pointer restores the defaults.
void SetProductServices(std::shared_ptr<IimProductServices> services);

// The keys under which a product is registered, searched in this order.
std::wstring UninstallKey(const std::wstring& productId);
std::wstring UninstallKey32(const std::wstring& productId);

}  // namespace ferry
