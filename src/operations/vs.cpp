/*
 * Collects the installed Visual Studio editions into variables. Instances from the setup
 * configuration are checked first, then the registry keys of the older editions. Each match sets a
 * flag variable, possibly a _Path variable, and appends to three lists that end up in VSs, VS_IDs
 * and VS_Paths.
 */
#include "operations/vs.h"

#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/file.h"
#include "operations/mssql.h"
#include "operations/probe_services.h"
#include "operations/product_services.h"
#include "operations/registry_services.h"

namespace ferry {

namespace {

struct TFound {
  ItlVariables& Vars;
  std::wstring Names, Versions, Paths;

  // A non-empty folder counts only if it holds Common7\IDE\devenv.exe; an empty folder lists the
  // edition without a path. The flag variable is set before that check.
  void RegVS(const std::wstring& name, const std::wstring& folder, int major) {
    Vars.SetValue(name, Variant(true));
    std::wstring path = Trim(folder);
    if (!path.empty()) {
      // A separator is added only when missing, so "C:\VS" and "C:\VS\" give the same devenv path.
      std::wstring base = path.back() == L'\\' ? path : path + L"\\";
      if (!IsFile(base + L"Common7\\IDE\\devenv.exe")) return;
      Vars.SetValue(name + L"_Path", Variant(path));
      AppendListItem(Paths, path);
    }
    AppendListItem(Names, name);
    AppendListItem(Versions, std::to_wstring(major));
  }

  void CheckVS(const TVsInstance& instance, const std::wstring& prefix, int major, const std::wstring& year) {
    // Compares the first dotted part of the version: "16.11.3" matches major 16 and registers
    // VS_2019.
    if (ToInteger(Split(instance.Version, L".").front()) == major) RegVS(prefix + L"_" + year, instance.Path, major);
  }

  void CheckVSInreg(int major, const std::wstring& year) {
    std::wstring key = Vars.Expand(L"HKEY_LOCAL_MACHINE\\SOFTWARE$($(x64),\\WOW6432Node,)\\Microsoft\\VisualStudio\\" +
                                   std::to_wstring(major) + L".0\\Setup\\VS");
    auto reg = RegistryServices();
    try {
      std::wstring environment = reg->ReadStr(key, L"EnvironmentDirectory", L"");
      // EnvironmentDirectory is expected to end with a separator, because devenv.exe is appended
      // to it directly.
      if (environment.empty() || !IsFile(environment + L"devenv.exe")) return;
      RegVS(L"VS_" + year, TrimRight(reg->ReadStr(key, L"ProductDir", L""), L"\\"), major);
    } catch (const std::exception& e) {
      // A value of another kind is somebody else's damage: that edition is not counted, the run goes on.
      ProductServices()->Log(Format(L"The Visual Studio key \"%s\" cannot be read: %s", {key, ExceptionMessage(e)}));
    }
  }
};

}  // namespace

void TVS::CollectData(ItlVariables& vars) {
  TFound found{vars, {}, {}, {}};
  // Without the setup configuration (older machines) only the registry tells.
  try {
    // A failing probe is ignored so that the registry checks below still run.
    for (const auto& instance : ProbeServices()->VsInstances()) {
      found.CheckVS(instance, L"VS", 10, L"2010");
      found.CheckVS(instance, L"VS", 11, L"2012");
      found.CheckVS(instance, L"VS", 12, L"2013");
      found.CheckVS(instance, L"VS", 14, L"2015");
      found.CheckVS(instance, L"VS", 15, L"2017");
      found.CheckVS(instance, L"VS", 16, L"2019");
      found.CheckVS(instance, L"VS", 17, L"2020");
      found.CheckVS(instance, L"TFS", 10, L"2010");
    }
  } catch (const std::exception&) {
  }
  found.CheckVSInreg(10, L"2010");
  found.CheckVSInreg(11, L"2012");
  found.CheckVSInreg(12, L"2013");
  found.CheckVSInreg(14, L"2015");
  vars.SetValue(L"VSs", Variant(found.Names));
  vars.SetValue(L"VS_IDs", Variant(found.Versions));
  vars.SetValue(L"VS_Paths", Variant(found.Paths));
}

}  // namespace ferry
