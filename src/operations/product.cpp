/*
 * Compiles and plays the product-query operation. Parse reads Target, Action, CurrentVersion and
 * Value from the scenario record and writes them to the stream in that order. Execute reads them
 * back in the same order, looks the product up through the product services and stores a single
 * answer in the variable named by Value.
 */
#include "operations/product.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "operations/product_services.h"
#include "operations/unknown_action.h"

namespace ferry {

void TProduct::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring target = info.GetValueDef(L"Target", Variant(), false, false).ToString();
  std::wstring action = info.GetEnumValue(L"Action", {L"GetVer", L"CheckExists", L"CheckExistOrNewer", L"CanUpdate",
                                                      L"GetPath", L"GetInstaller"})
                            .ToString();
  // Optional; when it is empty, Execute compares against this package's own version instead.
  std::wstring currentVersion = info.GetValueDef(L"CurrentVersion", Variant(L""), true, false).ToString();
  std::wstring value = info.GetValue(L"Value").ToString();
  Msg(action + L" Product \"" + target + L"\" Operation: " + action, TMessageType::mtNormal, true);
  stream->WriteWideStr(target);
  stream->WriteWideStr(action);
  stream->WriteWideStr(currentVersion);
  stream->WriteWideStr(value);
}

void TProduct::Execute(IimScenarioPlayer& player) {
  std::wstring target = player.ReadExpandedStr();
  std::wstring action = player.ReadExpandedStr();
  std::wstring currentVersion = player.ReadExpandedStr();
  std::wstring variable = player.ReadExpandedStr();
  player.SetDescription(L"Product operation: " + action);

  auto services = ProductServices();
  TInstalledProduct installed = services->GetInstalledInfo(target);
  const bool exist = installed.Exists;
  TtlFileDesc reference;
  // An explicit CurrentVersion wins; otherwise the reference comes from Current, which by default
  // builds Major.Minor.Build from the variables.
  if (!currentVersion.empty()) reference.SetVersion(currentVersion);
  else reference = services->Current(player.Vars());
  // Computed for every action, though only CheckExistOrNewer and CanUpdate read it: the first
  // accepts a result of zero or more, the second a negative one.
  const int32_t compare = installed.FileDesc.CompareVersion(reference, false);

  Variant result;
  if (SameText(action, L"CheckExists")) {
    result = Variant(exist);
  } else if (SameText(action, L"GetPath")) {
    result = Variant(exist ? installed.Path : std::wstring());
  } else if (SameText(action, L"GetInstaller")) {
    std::wstring path;
    if (exist) {
      // The stored setup program counts only while its file still exists; otherwise the path stays
      // empty and the stored value is logged.
      if (!installed.Installer.empty() && FileSystem().FileExists(installed.Installer)) path = installed.Installer;
      else services->Log(L"Cannot get installer name from ModifyPath registry record " + installed.Installer);
    }
    result = Variant(path);
  } else if (SameText(action, L"CheckExistOrNewer")) {
    result = Variant(exist && compare >= 0);
  } else if (SameText(action, L"GetVer")) {
    result = Variant(exist ? installed.FileDesc.Version() : std::wstring());
  } else if (SameText(action, L"CanUpdate")) {
    // A product that is not registered can always be installed, so CanUpdate is true when nothing
    // is found.
    result = Variant(!exist || compare < 0);
  } else {
    UnknownAction(action);
  }
  player.Vars().SetValue(variable, result);
}

}  // namespace ferry
